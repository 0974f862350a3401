/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * libsndfile decodes MP3 through libmpg123 with a handle it makes itself, and
 * libmpg123 then prints its own notes on damaged frames to standard error
 * ("Note: Illegal Audio-MPEG-Header ..."), outside the player's one-line
 * form. The player's own mpg123_new comes first in symbol lookup: it makes
 * the handle as asked and switches that printing off. What goes wrong still
 * reaches the player as libsndfile's read error, and is reported as any is.
 */
#include <dlfcn.h>

#include <mpg123.h>


extern "C" mpg123_handle*
mpg123_new(const char* decoder, int* error)
{
	typedef mpg123_handle* (*NewHandle)(const char*, int*);
	static NewHandle library = reinterpret_cast<NewHandle>(dlsym(RTLD_NEXT, "mpg123_new"));
	if (library == nullptr) {
		if (error != nullptr)
			*error = MPG123_ERR;
		return nullptr;
	}
	mpg123_handle* handle = library(decoder, error);
	if (handle != nullptr)
		mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
	return handle;
}
