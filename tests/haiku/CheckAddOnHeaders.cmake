# Fails when an add-on source includes what the platform would not have: a
# header in angle brackets that is neither one of the platform's own (by its
# exact name) nor the standard library's, or a quoted one that is not in the
# add-on's own folders. Run with cmake -P:
#   -DHEADER_LISTS=<files of allowed names, comma-separated>
#   -DADDON_FOLDERS=<the add-on's folders, comma-separated>: their sources are checked,
#     and quoted includes must name a file in one of them
#   -DSTANDIN=<the stand-in's include folder> -DSTANDIN_ONLY=<its own helpers>:
#     optional; every other stand-in header must bear a platform name too
cmake_minimum_required(VERSION 3.25)

string(REPLACE "," ";" HEADER_LISTS "${HEADER_LISTS}")
string(REPLACE "," ";" ADDON_FOLDERS "${ADDON_FOLDERS}")
string(REPLACE "," ";" STANDIN_ONLY "${STANDIN_ONLY}")

set(allowed "")
foreach(names_file IN LISTS HEADER_LISTS)
	file(STRINGS ${names_file} names REGEX "^[^#]")
	list(APPEND allowed ${names})
endforeach()

set(strays 0)
foreach(folder IN LISTS ADDON_FOLDERS)
	file(GLOB sources ${folder}/*.h ${folder}/*.cpp)
	foreach(source IN LISTS sources)
		file(STRINGS ${source} lines)
		set(number 0)
		foreach(line IN LISTS lines)
			math(EXPR number "${number} + 1")
			if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]*)[>\"]")
				continue()
			endif()
			set(header ${CMAKE_MATCH_2})
			if(CMAKE_MATCH_1 STREQUAL "<")
				if(header IN_LIST allowed)
					continue()
				endif()
			else()
				set(found FALSE)
				foreach(own IN LISTS ADDON_FOLDERS)
					if(EXISTS ${own}/${header})
						set(found TRUE)
					endif()
				endforeach()
				if(found)
					continue()
				endif()
			endif()
			message(NOTICE "${source}:${number}: ${header} is not a header of the platform, "
				"the standard library or the add-on")
			math(EXPR strays "${strays} + 1")
		endforeach()
	endforeach()
endforeach()

if(STANDIN)
	file(GLOB kits RELATIVE ${STANDIN} ${STANDIN}/*.h)
	foreach(kit IN LISTS kits)
		if(NOT kit IN_LIST allowed AND NOT kit IN_LIST STANDIN_ONLY)
			message(NOTICE "${STANDIN}/${kit}: the platform has no header of this name")
			math(EXPR strays "${strays} + 1")
		endif()
	endforeach()
endif()

if(strays GREATER 0)
	message(FATAL_ERROR "${strays} includes name headers the platform does not have")
endif()
