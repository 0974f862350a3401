/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * A shared library loaded into the player: the one place it calls the
 * dynamic loader, for add-ons and for its own desktop library alike.
 */
#ifndef SHARED_LIBRARY_H
#define SHARED_LIBRARY_H

#include <memory>
#include <string>


class SharedLibrary {
public:
	// Loads path with RTLD_NOW | RTLD_LOCAL, running its constructors. Null
	// with the loader's reason, which leads with the path, when it cannot.
	static	std::unique_ptr<SharedLibrary> Open(const std::string& path,
									std::string* reason);

	// Unloads the library, unless it is kept: nothing reached through it may
	// be used afterwards.
								~SharedLibrary();

								SharedLibrary(const SharedLibrary&) = delete;
			SharedLibrary&		operator=(const SharedLibrary&) = delete;

	// The address of the library's symbol name, or null when it has none.
			void*				Symbol(const char* name) const;

	// Leaves the library loaded for the rest of the process, for what it hands
	// out that outlives this object.
			void				Keep() { fKept = true; }

private:
	explicit					SharedLibrary(void* handle);

			void*				fHandle;
			bool				fKept;
};

#endif // SHARED_LIBRARY_H
