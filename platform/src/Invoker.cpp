/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#include <Invoker.h>

#include <Looper.h>
#include <Message.h>
#include <OS.h>


// Keeps a message it owns together with a target, and posts a stamped copy there on request.
// SetTarget() looks up the handler's looper once, and _Post() relies on that stored pair.
BInvoker::BInvoker()
	:
	fMessage(nullptr),
	fHandler(nullptr),
	fLooper(nullptr)
{
}


BInvoker::BInvoker(BMessage* message, const BHandler* handler, const BLooper* looper)
	:
	fMessage(message),
	fHandler(nullptr),
	fLooper(nullptr)
{
	SetTarget(handler, looper);
}


BInvoker::~BInvoker()
{
	delete fMessage;
}


status_t
BInvoker::SetMessage(BMessage* message)
{
	// Setting the current message again must not free it.
	if (message != fMessage)
		delete fMessage;
	fMessage = message;
	return B_OK;
}


uint32
BInvoker::Command() const
{
	return fMessage != nullptr ? fMessage->what : 0;
}


status_t
BInvoker::SetTarget(const BHandler* handler, const BLooper* looper)
{
	// Cleared first, so a refused target leaves none, and a later Invoke() with a message returns
	// B_BAD_PORT_ID.
	fHandler = nullptr;
	fLooper = nullptr;
	if (handler != nullptr) {
		BLooper* owner = handler->Looper();
		if (owner == nullptr || (looper != nullptr && owner != looper))
			return B_MISMATCHED_VALUES;
		looper = owner;
	}
	fHandler = const_cast<BHandler*>(handler);
	fLooper = const_cast<BLooper*>(looper);
	return B_OK;
}


BHandler*
BInvoker::Target(BLooper** looper) const
{
	if (looper != nullptr)
		*looper = fLooper;
	return fHandler;
}


status_t
BInvoker::Invoke(BMessage* message)
{
	return _Post(message, this);
}


status_t
BInvoker::_Post(BMessage* message, const void* source)
{
	if (message == nullptr)
		message = fMessage;
	if (message == nullptr)
		return B_BAD_VALUE;
	if (fLooper == nullptr)
		return B_BAD_PORT_ID;

	// Adding to a name appends, so stamping fMessage itself would pile up a "when" and "source"
	// entry with each call.
	BMessage copy(*message);
	copy.AddInt64("when", system_time());
	copy.AddPointer("source", source);
	return fLooper->PostMessage(&copy, fHandler);
}
