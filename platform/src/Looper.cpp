/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#include <Looper.h>

#include <stdio.h>
#include <unistd.h>

#include <algorithm>

#include <Application.h>
#include <InterfaceDefs.h>
#include <Message.h>


namespace {

std::atomic<thread_id> sNextThreadID(1);

} // namespace


BLooper::BLooper(const char* name)
	:
	BHandler(name),
	fOwner(std::thread::id()),
	fLockCount(0),
	fLockRefused(false),
	fDeleting(false),
	fLockers(0),
	fQuitting(false),
	fQuitAfterDispatch(false),
	fThreadID(-1),
	fThreadIdentity(std::thread::id()),
	fPreferredHandler(nullptr),
	fCurrentMessage(nullptr)
{
	fHandlers.push_back(this);
	fLooper = this;
	LockInternally();
}


BLooper::~BLooper()
{
	StopThread();
	_BeginDeletion();
	_ReleaseCallerLocks();
	_WaitForLockers();
	for (BHandler* handler : fHandlers) {
		handler->fLooper = nullptr;
		handler->fNextHandler = nullptr;
	}
	_DeleteQueue();
}


bool
BLooper::Lock()
{
	// The holder locks again even while the looper is being deleted: the
	// messages a quit from another thread lets through are handled under it.
	if (IsLocked()) {
		LockInternally();
		return true;
	}
	// Counted in before deletion is checked, so that deletion either is seen
	// here or waits until this thread has let go again.
	fLockers.fetch_add(1);
	if (fLockRefused.load(std::memory_order_acquire) || fDeleting.load()) {
		fLockers.fetch_sub(1);
		return false;
	}
	LockInternally();
	if (fDeleting.load()) {
		Unlock();
		fLockers.fetch_sub(1);
		return false;
	}
	fLockers.fetch_sub(1);
	return true;
}


void
BLooper::LockInternally()
{
	fLock.lock();
	fOwner.store(std::this_thread::get_id(), std::memory_order_relaxed);
	fLockCount++;
}


void
BLooper::Unlock()
{
	if (fOwner.load(std::memory_order_relaxed) != std::this_thread::get_id())
		return;
	if (--fLockCount == 0)
		fOwner.store(std::thread::id(), std::memory_order_relaxed);
	fLock.unlock();
}


bool
BLooper::IsLocked() const
{
	return fOwner.load(std::memory_order_relaxed) == std::this_thread::get_id();
}


int32
BLooper::CountLocks() const
{
	return IsLocked() ? fLockCount : 0;
}


void
BLooper::SetLockRefused(bool refused)
{
	fLockRefused.store(refused, std::memory_order_release);
}


status_t
BLooper::PostMessage(uint32 command)
{
	BMessage message(command);
	return PostMessage(&message, this);
}


status_t
BLooper::PostMessage(BMessage* message)
{
	return PostMessage(message, this);
}


status_t
BLooper::PostMessage(uint32 command, BHandler* handler)
{
	BMessage message(command);
	return PostMessage(&message, handler);
}


status_t
BLooper::PostMessage(BMessage* message, BHandler* handler)
{
	if (message == nullptr)
		return B_BAD_VALUE;
	if (handler != nullptr && handler->fLooper != this)
		return B_MISMATCHED_VALUES;

	BMessage* copy = new BMessage(*message);
	{
		std::lock_guard<std::mutex> guard(fQueueLock);
		if (fQuitting) {
			delete copy;
			return B_BAD_PORT_ID;
		}
		fQueue.push_back(Envelope{copy, handler, false});
		// Under the queue lock: once it is released, the message may already
		// have quit and deleted the looper.
		fQueueChanged.notify_one();
	}
	return B_OK;
}


void
BLooper::DispatchMessage(BMessage* message, BHandler* handler)
{
	if (message->what == B_QUIT_REQUESTED && handler == this) {
		if (QuitRequested())
			Quit();
		return;
	}
	handler->MessageReceived(message);
}


bool
BLooper::QuitRequested()
{
	return true;
}


thread_id
BLooper::Run()
{
	std::lock_guard<std::mutex> guard(fQueueLock);
	if (fThread.joinable() || fThreadID.load() >= 0 || fQuitting)
		return B_ERROR;
	thread_id id = sNextThreadID.fetch_add(1);
	fThreadID.store(id);
	fThread = std::thread(&BLooper::_Loop, this);
	// The constructor's lock: the thread starts dispatching once it is gone.
	if (IsLocked())
		Unlock();
	return id;
}


// Out of line on purpose: inlined into the dispatch loop, the deleting branch
// (never taken on the looper's own thread) reads to the optimiser as a use of
// the looper after it is freed.
__attribute__((noinline)) void
BLooper::Quit()
{
	if (!IsLocked()) {
		fprintf(stderr,
			"ERROR - you must Lock a looper before calling Quit(), team=%d, looper=%s\n",
			int(getpid()), Name() != nullptr ? Name() : "unnamed");
	}
	_BeginDeletion();
	if (IsLooperThread()) {
		std::lock_guard<std::mutex> guard(fQueueLock);
		fQuitting = true;
		fQuitAfterDispatch = true;
		return;
	}

	_ReleaseCallerLocks();
	StopThread();
	delete this;
}


bool
BLooper::IsRunning() const
{
	std::lock_guard<std::mutex> guard(fQueueLock);
	return fThread.joinable();
}


thread_id
BLooper::Thread() const
{
	return fThreadID.load();
}


bool
BLooper::IsLooperThread() const
{
	return fThreadIdentity.load() == std::this_thread::get_id();
}


void
BLooper::AddHandler(BHandler* handler)
{
	if (handler == nullptr || handler->fLooper == this)
		return;
	if (handler->fLooper != nullptr)
		handler->fLooper->RemoveHandler(handler);
	LockInternally();
	fHandlers.push_back(handler);
	handler->fLooper = this;
	handler->fNextHandler = this;
	Unlock();
}


bool
BLooper::RemoveHandler(BHandler* handler)
{
	if (handler == nullptr || handler == this || handler->fLooper != this)
		return false;
	LockInternally();
	fHandlers.erase(std::remove(fHandlers.begin(), fHandlers.end(), handler), fHandlers.end());
	handler->fLooper = nullptr;
	handler->fNextHandler = nullptr;
	if (fPreferredHandler == handler)
		fPreferredHandler = nullptr;
	Unlock();
	return true;
}


int32
BLooper::CountHandlers() const
{
	BLooper* self = const_cast<BLooper*>(this);
	self->LockInternally();
	int32 count = static_cast<int32>(fHandlers.size());
	self->Unlock();
	return count;
}


BHandler*
BLooper::HandlerAt(int32 index) const
{
	BLooper* self = const_cast<BLooper*>(this);
	self->LockInternally();
	BHandler* handler = index >= 0 && static_cast<size_t>(index) < fHandlers.size()
		? fHandlers[index]
		: nullptr;
	self->Unlock();
	return handler;
}


int32
BLooper::CountQueuedMessages() const
{
	std::lock_guard<std::mutex> guard(fQueueLock);
	return static_cast<int32>(fQueue.size());
}


void
BLooper::SetPreferredHandler(BHandler* handler)
{
	LockInternally();
	fPreferredHandler = handler != nullptr && handler->fLooper == this ? handler : nullptr;
	Unlock();
}


void
BLooper::StopThread()
{
	{
		std::lock_guard<std::mutex> guard(fQueueLock);
		if (!fThread.joinable())
			return;
		if (fThread.get_id() == std::this_thread::get_id()) {
			fThread.detach();
			return;
		}
		fQuitting = true;
		fQueue.push_back(Envelope{nullptr, nullptr, true});
		fQueueChanged.notify_one();
	}
	fThread.join();
}


void
BLooper::_Loop()
{
	fThreadIdentity.store(std::this_thread::get_id());
	while (_DispatchNext()) {
	}

	bool deleteSelf;
	{
		std::lock_guard<std::mutex> guard(fQueueLock);
		deleteSelf = fQuitAfterDispatch;
		if (deleteSelf)
			fThread.detach();
	}
	// Quit() from the handler: nobody else may touch the looper any more, so
	// this thread is the one to delete it.
	if (deleteSelf)
		delete this;
}


bool
BLooper::_DispatchNext()
{
	Envelope envelope;
	{
		std::unique_lock<std::mutex> guard(fQueueLock);
		fQueueChanged.wait(guard, [this] { return !fQueue.empty(); });
		envelope = fQueue.front();
		fQueue.pop_front();
	}
	if (envelope.quit)
		return false;

	LockInternally();
	BHandler* handler = envelope.handler;
	if (handler == nullptr)
		handler = fPreferredHandler != nullptr ? fPreferredHandler : this;
	// The handler may have left the looper, or been deleted, since the
	// message was posted; only current members get it.
	if (std::find(fHandlers.begin(), fHandlers.end(), handler) != fHandlers.end()) {
		fCurrentMessage = envelope.message;
		DispatchMessage(envelope.message, handler);
		fCurrentMessage = nullptr;
	}
	Unlock();
	delete envelope.message;

	std::lock_guard<std::mutex> guard(fQueueLock);
	return !fQuitAfterDispatch;
}


void
BLooper::_BeginDeletion()
{
	fDeleting.store(true);
	if (be_app != nullptr && be_app != this)
		be_app->_RemoveWindow(this);
}


void
BLooper::_WaitForLockers()
{
	// A locker that got in before deletion began sees it once it holds the
	// lock, and lets go at once.
	while (fLockers.load() != 0)
		std::this_thread::yield();
}


void
BLooper::_ReleaseCallerLocks()
{
	while (IsLocked())
		Unlock();
}


void
BLooper::_DeleteQueue()
{
	std::lock_guard<std::mutex> guard(fQueueLock);
	for (const Envelope& envelope : fQueue)
		delete envelope.message;
	fQueue.clear();
}
