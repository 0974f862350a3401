/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#include <Invoker.h>

#include <Looper.h>
#include <Message.h>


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
	if (handler != nullptr && looper != nullptr && handler->Looper() != looper) {
		fHandler = nullptr;
		fLooper = nullptr;
		return B_MISMATCHED_VALUES;
	}
	fHandler = const_cast<BHandler*>(handler);
	fLooper = const_cast<BLooper*>(looper);
	return B_OK;
}


BHandler*
BInvoker::Target(BLooper** looper) const
{
	if (looper != nullptr)
		*looper = fLooper != nullptr ? fLooper : fHandler != nullptr ? fHandler->Looper() : nullptr;
	return fHandler;
}


status_t
BInvoker::Invoke(BMessage* message)
{
	if (message == nullptr)
		message = fMessage;
	if (message == nullptr)
		return B_BAD_VALUE;

	BLooper* looper = nullptr;
	Target(&looper);
	if (looper == nullptr)
		return B_BAD_PORT_ID;
	return looper->PostMessage(message, fHandler);
}
