#!/bin/sh
# The add-on built as CMake builds it on Haiku (HAIKU set), here against the
# stand-in's headers and library in place of the system's: only the add-on is
# built, and installing puts it in the user's add-ons folder for TuneRider.
#   tests/haiku/haiku_build.sh SOURCE_DIR COMPILER KITS_INCLUDE_DIR LIBBE_DIR
set -eu

source=$1
compiler=$2
kits=$3
libdir=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/home"
if ! HOME="$work/home" cmake -S "$source" -B "$work/build" -DHAIKU=ON \
	-DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_CXX_FLAGS="-isystem $kits" \
	-DCMAKE_MODULE_LINKER_FLAGS="-L$libdir" >"$work/log" 2>&1 \
	|| ! cmake --build "$work/build" --target install >>"$work/log" 2>&1; then
	cat "$work/log" >&2
	exit 1
fi

installed="$work/home/config/non-packaged/add-ons/TuneRider/Pennonscope"
if [ ! -f "$installed" ]; then
	echo "haiku_build: no add-on at $installed; installed:" >&2
	find "$work/home" >&2
	exit 1
fi
# Nothing else is built: the stand-in, the player and the tests are Linux's.
built=$(cd "$work/build" && find . -type f -perm -u+x ! -path '*CMakeFiles*' | sort)
if [ "$built" != "./Pennonscope" ]; then
	echo "haiku_build: built more than the add-on:" >&2
	echo "$built" >&2
	exit 1
fi
