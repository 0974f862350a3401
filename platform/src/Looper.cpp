/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#include <Looper.h>

#include <stdlib.h>
#include <string.h>


BLooper::BLooper(const char* name)
	:
	fName(name != nullptr ? strdup(name) : nullptr),
	fOwner(std::thread::id()),
	fLockCount(0),
	fLockRefused(false)
{
}


BLooper::~BLooper()
{
	free(fName);
}


bool
BLooper::Lock()
{
	if (fLockRefused.load(std::memory_order_acquire))
		return false;
	fLock.lock();
	fOwner.store(std::this_thread::get_id(), std::memory_order_relaxed);
	fLockCount++;
	return true;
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


std::thread::id
BLooper::LockingThread() const
{
	return fOwner.load(std::memory_order_relaxed);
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
