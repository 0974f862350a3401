/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#ifndef _INVOKER_H
#define _INVOKER_H

#include <SupportDefs.h>

class BHandler;
class BLooper;
class BMessage;


// Something that sends a message of its own to a target when invoked.
class BInvoker {
public:
								BInvoker();
								BInvoker(BMessage* message, const BHandler* handler,
									const BLooper* looper = nullptr);
	virtual						~BInvoker();

			// Takes message over; the one held before is deleted.
	virtual	status_t			SetMessage(BMessage* message);
			BMessage*			Message() const { return fMessage; }
			uint32				Command() const;

			// The target is handler in looper. A null looper means the looper
			// the handler belongs to now, which stays the target's looper; a
			// null handler means looper's preferred handler. A handler in no
			// looper, or in another looper than the one given, is refused with
			// B_MISMATCHED_VALUES and the target cleared.
	virtual	status_t			SetTarget(const BHandler* handler, const BLooper* looper = nullptr);
			BHandler*			Target(BLooper** looper = nullptr) const;

			// Posts a copy of message, or of the invoker's own message when null,
			// to the target, with "when" (B_INT64_TYPE, system_time()) and
			// "source" (a pointer to the invoker) added. B_BAD_VALUE without a
			// message, B_BAD_PORT_ID without a looper to post to.
	virtual	status_t			Invoke(BMessage* message = nullptr);

protected:
			// Invoke() with source as the "source"; a control names itself.
			status_t			_Post(BMessage* message, const void* source);

private:
								BInvoker(const BInvoker&) = delete;
			BInvoker&			operator=(const BInvoker&) = delete;

			BMessage*			fMessage;
			BHandler*			fHandler;
			BLooper*			fLooper;
};

#endif // _INVOKER_H
