/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#ifndef _APPLICATION_H
#define _APPLICATION_H

#include <Looper.h>

#include <mutex>
#include <vector>

class BWindow;


// The process's one application object. Making it sets be_app; deleting it
// clears be_app.
class BApplication : public BLooper {
public:
								BApplication(const char* signature);
	virtual						~BApplication();

			const char*			Signature() const;

			// Windows in the order they were made; null past the last one.
			BWindow*			WindowAt(int32 index) const;
			int32				CountWindows() const;

private:
	friend class BWindow;

			void				_AddWindow(BWindow* window);
			void				_RemoveWindow(BWindow* window);

			char*				fSignature;
	mutable	std::mutex			fWindowListLock;
			std::vector<BWindow*> fWindows;
};

extern BApplication* be_app;

#endif // _APPLICATION_H
