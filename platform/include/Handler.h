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

	// Called for each message dispatched to this handler. This version passes
	// the message to the next handler, if there is one: a subclass handles the
	// codes it knows and passes the rest here.
	virtual	void				MessageReceived(BMessage* message);

			// The looper this handler belongs to, or null.
			BLooper*			Looper() const { return fLooper; }

			const char*			Name() const { return fName; }
			void				SetName(const char* name);

			// Where MessageReceived() passes what it does not handle: the
			// looper for a handler added to one; for a view, its parent view,
			// or the window for a view at the top. A handler must be in the
			// same looper as its next one.
			BHandler*			NextHandler() const { return fNextHandler; }
			void				SetNextHandler(BHandler* handler);

private:
	friend class BLooper;

								BHandler(const BHandler&) = delete;
			BHandler&			operator=(const BHandler&) = delete;

			char*				fName;
			BLooper*			fLooper;
			BHandler*			fNextHandler;
};

#endif // _HANDLER_H
