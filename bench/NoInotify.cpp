/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * LD_PRELOAD=no_inotify.so PROGRAM: PROGRAM runs as on a system that has no
 * inotify instance left to give it (EMFILE), so that the player's watch of its
 * settings folder cannot start, and everything else runs as it does.
 */
#include <errno.h>
#include <sys/inotify.h>


extern "C" int
inotify_init1(int)
{
	errno = EMFILE;
	return -1;
}


extern "C" int
inotify_init()
{
	errno = EMFILE;
	return -1;
}
