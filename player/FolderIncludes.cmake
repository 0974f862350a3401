# Each folder of the player includes only itself, base/ and the folders it
# declares it uses: an include that runs back up the flow stops the build.
#
# check_folder_includes(ROOT FOLDER...) with TUNERIDER_USES_<folder> set for
# each, in the configure; or as a script, cmake -P with -DROOT=<player
# folder> -DDECLARED=<folder=used:used,folder=...> for a tree of its own.
if(CMAKE_SCRIPT_MODE_FILE)
	cmake_minimum_required(VERSION 3.25)
endif()

function(check_folder_includes root)
	foreach(folder ${ARGN})
		file(GLOB sources ${root}/${folder}/*.h ${root}/${folder}/*.cpp)
		set(allowed base ${folder} ${TUNERIDER_USES_${folder}})
		foreach(source ${sources})
			file(STRINGS ${source} includes REGEX "^#include \"[a-z]+/")
			foreach(line ${includes})
				string(REGEX REPLACE "^#include \"([a-z]+)/.*" "\\1" included "${line}")
				if(NOT included IN_LIST allowed)
					file(RELATIVE_PATH shown ${root}/.. ${source})
					message(FATAL_ERROR "${shown}: includes ${included}/, which ${folder}/ "
						"does not use (player/CMakeLists.txt: TUNERIDER_USES_${folder})")
				endif()
			endforeach()
		endforeach()
	endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED ROOT)
	set(folders "")
	string(REPLACE "," ";" DECLARED "${DECLARED}")
	foreach(entry ${DECLARED})
		string(REPLACE "=" ";" parts "${entry}")
		list(GET parts 0 folder)
		list(LENGTH parts count)
		set(TUNERIDER_USES_${folder} "")
		if(count GREATER 1)
			list(GET parts 1 used)
			string(REPLACE ":" ";" used "${used}")
			set(TUNERIDER_USES_${folder} ${used})
		endif()
		list(APPEND folders ${folder})
	endforeach()
	check_folder_includes(${ROOT} ${folders})
endif()
