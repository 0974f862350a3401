/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#ifndef _HANDLER_H
#define _HANDLER_H

#include <Archivable.h>
#include <SupportDefs.h>

class BLooper;
class BMessage;


// Something a looper can dispatch messages to. A handler belongs to at most one
// looper at a time; its messages are handled on that looper's thread with the
// looper locked.
class BHandler : public BArchivable {
public:
								BHandler(const char* name = nullptr);
	virtual						~BHandler();

	// Called for each message dispatched to this handler. This version accepts
	// every message quietly: a subclass handles the codes it knows and passes
	// the rest here.
	virtual	void				MessageReceived(BMessage* message);

			// The looper this handler belongs to, or null.
			BLooper*			Looper() const { return fLooper; }

			const char*			Name() const { return fName; }
			void				SetName(const char* name);

private:
	friend class BLooper;

								BHandler(const BHandler&) = delete;
			BHandler&			operator=(const BHandler&) = delete;

			char*				fName;
			BLooper*			fLooper;
};

#endif // _HANDLER_H
