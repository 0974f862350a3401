/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#ifndef _LOOPER_H
#define _LOOPER_H

#include <Handler.h>
#include <SupportDefs.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>


// A thread with a message queue, and a recursive lock that serialises
// everything done to the looper and its handlers.
//
// The lock is a real, recursive one: the thread that holds it may lock again and
// must unlock as often. A looper is made locked, by the thread that makes it;
// Run() gives that lock up once the thread is started (a window's first Show()
// runs it). Lock() fails while the looper refuses new lockers (see
// SetLockRefused()) and, for all but the thread holding it, from the moment
// it starts quitting or being deleted.
//
// A looper works without its thread too: messages posted to it wait in the
// queue until Run() starts the thread. Once running, each message is
// dispatched on the looper's thread, in the order posted, with the looper
// locked around the dispatch.
//
// Ownership: a looper that was never run may be deleted by whoever made it. A
// running one is ended with Quit(), called with the looper locked, which stops
// the thread and deletes the looper; a window deletes its views with it.
// Messages still queued are deleted unhandled.
class BLooper : public BHandler {
public:
								BLooper(const char* name = nullptr);
	virtual						~BLooper();

			bool				Lock();
			void				Unlock();
			bool				IsLocked() const;
			int32				CountLocks() const;

			// Posts a copy of message; the caller keeps message. The forms
			// without a handler post to the looper itself; a null handler
			// means the preferred handler, looked up when the message is
			// dispatched. Fails with B_MISMATCHED_VALUES for a handler of
			// another looper and with B_BAD_PORT_ID once the looper is
			// quitting. A message whose handler has left the looper by the
			// time it comes up is dropped.
			status_t			PostMessage(uint32 command);
			status_t			PostMessage(BMessage* message);
			status_t			PostMessage(uint32 command, BHandler* handler);
			status_t			PostMessage(BMessage* message, BHandler* handler);

	// Hands one message to its handler; runs on the looper's thread with the
	// looper locked. B_QUIT_REQUESTED to the looper itself asks QuitRequested()
	// and quits when it agrees; everything else goes to the handler's
	// MessageReceived().
	virtual	void				DispatchMessage(BMessage* message, BHandler* handler);
	virtual	bool				QuitRequested();

			// Starts the looper's thread and releases the caller's lock on it,
			// the one the constructor took. Returns the thread's id, or B_ERROR
			// when it was started before.
	virtual	thread_id			Run();

	// Stops the thread and deletes the looper; the caller must hold the lock,
	// and its locks are released. Called without the lock, it says so on
	// standard error, as the platform does, and quits all the same. Locks are
	// refused, and a window leaves the application's list, before any
	// destructor runs. From another thread, the messages posted before are handled
	// first and Quit() returns once the looper is gone. From the looper's own
	// thread (while handling a message), it returns at once and the looper is
	// deleted when that message's handling is over. Nobody may lock or post to
	// the looper from the moment Quit() is called.
	virtual	void				Quit();

			bool				IsRunning() const;
			thread_id			Thread() const;
			// True on the looper's own thread.
			bool				IsLooperThread() const;

			void				AddHandler(BHandler* handler);
			bool				RemoveHandler(BHandler* handler);
			int32				CountHandlers() const;
			BHandler*			HandlerAt(int32 index) const;

			// Where messages posted with no handler go; the looper itself unless
			// set. Cleared when that handler leaves the looper.
			BHandler*			PreferredHandler() const { return fPreferredHandler; }
			void				SetPreferredHandler(BHandler* handler);

			// Messages posted and not yet taken up for dispatch.
			int32				CountQueuedMessages() const;

			// The message being dispatched, on the looper's thread; null otherwise.
			BMessage*			CurrentMessage() const { return fCurrentMessage; }

			// Stand-in only: makes Lock() fail, as locking a looper that is being
			// torn down does on the real system, so callers' fallbacks can be driven.
			void				SetLockRefused(bool refused);

protected:
			// Ends the thread, if it runs and this is not it, after the messages
			// already posted. A subclass whose parts the thread uses calls it
			// first thing in its destructor.
			void				StopThread();

			// Locks for the looper's own work; never refused.
			void				LockInternally();

private:
			struct Envelope {
				BMessage*		message;
				BHandler*		handler;
				bool			quit;
			};

			void				_Loop();
			void				_BeginDeletion();
			void				_WaitForLockers();
			bool				_DispatchNext();
			void				_ReleaseCallerLocks();
			void				_DeleteQueue();

			std::recursive_mutex fLock;
			std::atomic<std::thread::id> fOwner;
			int32				fLockCount;
			std::atomic<bool>	fLockRefused;
			std::atomic<bool>	fDeleting;
			// Threads inside Lock(); deletion waits until they are out.
			std::atomic<int32>	fLockers;

			mutable std::mutex	fQueueLock;
			std::condition_variable fQueueChanged;
			std::deque<Envelope> fQueue;
			bool				fQuitting;
			bool				fQuitAfterDispatch;

			std::thread			fThread;
			std::atomic<thread_id> fThreadID;
			std::atomic<std::thread::id> fThreadIdentity;

			std::vector<BHandler*> fHandlers;
			BHandler*			fPreferredHandler;
			BMessage*			fCurrentMessage;
};

#endif // _LOOPER_H
