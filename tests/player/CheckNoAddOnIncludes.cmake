# Fails when a source of the player's side includes a header of the add-on's
# own: the two meet in host/ alone. Run with cmake -P:
#   -DCHECKED=<folders whose sources, in every subfolder, are checked, comma-separated>
#   -DADDON_FOLDERS=<the add-on's folders, comma-separated>
cmake_minimum_required(VERSION 3.25)

string(REPLACE "," ";" CHECKED "${CHECKED}")
string(REPLACE "," ";" ADDON_FOLDERS "${ADDON_FOLDERS}")

set(addon_headers "")
foreach(folder IN LISTS ADDON_FOLDERS)
	file(GLOB headers RELATIVE ${folder} ${folder}/*.h)
	list(APPEND addon_headers ${headers})
endforeach()

set(strays 0)
foreach(folder IN LISTS CHECKED)
	file(GLOB_RECURSE sources ${folder}/*.h ${folder}/*.cpp)
	foreach(source IN LISTS sources)
		file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include")
		foreach(line IN LISTS lines)
			if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"]")
				continue()
			endif()
			get_filename_component(header ${CMAKE_MATCH_1} NAME)
			if(header IN_LIST addon_headers)
				message(NOTICE "${source}: includes ${header}, a header of the add-on")
				math(EXPR strays "${strays} + 1")
			endif()
		endforeach()
	endforeach()
endforeach()

if(strays GREATER 0)
	message(FATAL_ERROR "${strays} includes reach into the add-on")
endif()
