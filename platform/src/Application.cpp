/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#include <Application.h>

#include <stdlib.h>
#include <string.h>

#include <Window.h>


BApplication* be_app = nullptr;


BApplication::BApplication(const char* signature)
	:
	BLooper("application"),
	fSignature(strdup(signature != nullptr ? signature : "")),
	fWindowCount(0)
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
	if (index < 0 || index >= fWindowCount.load(std::memory_order_acquire))
		return nullptr;
	return fWindows[index].load(std::memory_order_acquire);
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
BApplication::_RemoveWindow(BWindow* window)
{
	std::lock_guard<std::mutex> guard(fWindowListLock);
	int32 count = fWindowCount.load(std::memory_order_relaxed);
	int32 kept = 0;
	for (int32 i = 0; i < count; i++) {
		BWindow* listed = fWindows[i].load(std::memory_order_relaxed);
		if (listed != window)
			fWindows[kept++].store(listed, std::memory_order_release);
	}
	fWindowCount.store(kept, std::memory_order_release);
}
