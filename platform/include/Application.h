/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#ifndef _APPLICATION_H
#define _APPLICATION_H

#include <Looper.h>

#include <atomic>
#include <mutex>

class BWindow;


// The process's one application object. Making it sets be_app; deleting it
// clears be_app.
class BApplication : public BLooper {
public:
								BApplication(const char* signature);
	virtual						~BApplication();

			const char*			Signature() const;

			// Windows in the order they were made; null past the last one.
			// Lock-free, so an add-on may ask from the audio thread; windows
			// past the first kMaxWindows are not listed. A window leaves the
			// list when it starts quitting, and its destruction waits for the
			// questions already being answered, so no index ever answers with
			// a window being destroyed. What comes back stays valid only while
			// the caller knows the window lives on: the add-on asks for window
			// 0, which the player deletes only after the add-on's instance.
			BWindow*			WindowAt(int32 index) const;
			int32				CountWindows() const;

	static	const int32			kMaxWindows = 256;

private:
	friend class BLooper;
	friend class BWindow;

			void				_AddWindow(BWindow* window);
			// Any looper may ask; only windows are listed.
			void				_RemoveWindow(BLooper* looper);

			char*				fSignature;
			// Changed under the lock; read without it.
			std::mutex			fWindowListLock;
			std::atomic<BWindow*> fWindows[kMaxWindows];
			std::atomic<int32>	fWindowCount;
			// WindowAt() calls under way.
			mutable std::atomic<int32> fWindowReaders;
};

extern BApplication* be_app;

#endif // _APPLICATION_H
