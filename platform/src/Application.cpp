/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#include <Application.h>

#include <stdlib.h>
#include <string.h>

#include <thread>

#include <Window.h>


BApplication* be_app = nullptr;


BApplication::BApplication(const char* signature)
	:
	BLooper("application"),
	fSignature(strdup(signature != nullptr ? signature : "")),
	fWindowCount(0),
	fWindowReaders(0)
{
	be_app = this;
}


BApplication::~BApplication()
{
	if (be_app == this)
		be_app = nullptr;
	free(fSignature);
}


const char*
BApplication::Signature() const
{
	return fSignature;
}


BWindow*
BApplication::WindowAt(int32 index) const
{
	if (index < 0 || index >= kMaxWindows)
		return nullptr;
	fWindowReaders.fetch_add(1);
	BWindow* window = index < fWindowCount.load() ? fWindows[index].load() : nullptr;
	fWindowReaders.fetch_sub(1);
	return window;
}


int32
BApplication::CountWindows() const
{
	return fWindowCount.load(std::memory_order_acquire);
}


void
BApplication::_AddWindow(BWindow* window)
{
	std::lock_guard<std::mutex> guard(fWindowListLock);
	int32 count = fWindowCount.load(std::memory_order_relaxed);
	if (count == kMaxWindows)
		return;
	fWindows[count].store(window, std::memory_order_release);
	fWindowCount.store(count + 1, std::memory_order_release);
}


void
BApplication::_RemoveWindow(BLooper* looper)
{
	std::lock_guard<std::mutex> guard(fWindowListLock);
	int32 count = fWindowCount.load();
	int32 kept = 0;
	for (int32 i = 0; i < count; i++) {
		BWindow* listed = fWindows[i].load();
		if (static_cast<BLooper*>(listed) != looper)
			fWindows[kept++].store(listed);
	}
	if (kept == count)
		return;
	fWindowCount.store(kept);
	for (int32 i = kept; i < count; i++)
		fWindows[i].store(nullptr);
	// A reader may have taken the window's pointer before it was moved out;
	// the window is destroyed only once every such reader has returned.
	while (fWindowReaders.load() != 0)
		std::this_thread::yield();
}
