/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#ifndef _LOOPER_H
#define _LOOPER_H

#include <SupportDefs.h>

#include <atomic>
#include <mutex>
#include <thread>


// The lock is a real, recursive one: the thread that holds it may lock again and
// must unlock as often. Lock() fails only while the looper refuses new lockers
// (see SetLockRefused()).
class BLooper {
public:
								BLooper(const char* name = nullptr);
	virtual						~BLooper();

			bool				Lock();
			void				Unlock();
			bool				IsLocked() const;
			// The thread holding the lock, or 0 when nobody does.
			std::thread::id		LockingThread() const;
			int32				CountLocks() const;

			const char*			Name() const { return fName; }

			// Stand-in only: makes Lock() fail, as locking a looper that is being
			// torn down does on the real system, so callers' fallbacks can be driven.
			void				SetLockRefused(bool refused);

private:
			char*				fName;
			std::recursive_mutex fLock;
			std::atomic<std::thread::id> fOwner;
			int32				fLockCount;
			std::atomic<bool>	fLockRefused;
};

#endif // _LOOPER_H
