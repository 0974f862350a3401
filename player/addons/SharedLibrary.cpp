/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "addons/SharedLibrary.h"

#include <dlfcn.h>


SharedLibrary::SharedLibrary(void* handle)
	:
	fHandle(handle),
	fKept(false)
{
}


SharedLibrary::~SharedLibrary()
{
	if (!fKept)
		dlclose(fHandle);
}


std::unique_ptr<SharedLibrary>
SharedLibrary::Open(const std::string& path, std::string* reason)
{
	// A reason left over from an earlier call would be taken for this one's.
	dlerror();
	void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
	if (handle == nullptr) {
		const char* error = dlerror();
		*reason = error != nullptr ? error : path + ": cannot be loaded";
		return nullptr;
	}
	return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle));
}


void*
SharedLibrary::Symbol(const char* name) const
{
	return dlsym(fHandle, name);
}
