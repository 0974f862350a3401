/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#include <Application.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include <Window.h>


BApplication* be_app = nullptr;


BApplication::BApplication(const char* signature)
	:
	BLooper("application"),
	fSignature(strdup(signature != nullptr ? signature : ""))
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
	std::lock_guard<std::mutex> guard(fWindowListLock);
	if (index < 0 || static_cast<size_t>(index) >= fWindows.size())
		return nullptr;
	return fWindows[index];
}


int32
BApplication::CountWindows() const
{
	std::lock_guard<std::mutex> guard(fWindowListLock);
	return static_cast<int32>(fWindows.size());
}


void
BApplication::_AddWindow(BWindow* window)
{
	std::lock_guard<std::mutex> guard(fWindowListLock);
	fWindows.push_back(window);
}


void
BApplication::_RemoveWindow(BWindow* window)
{
	std::lock_guard<std::mutex> guard(fWindowListLock);
	fWindows.erase(std::remove(fWindows.begin(), fWindows.end(), window), fWindows.end());
}
