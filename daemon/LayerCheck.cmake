# The include check of one daemon folder, run by the build (cmake -P): every include of a
# daemon header from the folder's sources must name the folder itself or one of the folders
# it stands on, and no other folder's internal/. Tests and test helpers are not checked.
#
#   -DFOLDER=<absolute folder>  -DOWN=<folder name>  -DALLOWED=<folder names, "," between>
#   -DSTAMP=<file written when the check passes>
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" allowed "${ALLOWED}")
file(GLOB_RECURSE files ${FOLDER}/*.h ${FOLDER}/*.cpp)
list(FILTER files EXCLUDE REGEX "/(tests|testing)/")
set(crossed "")
foreach(file IN LISTS files)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"daemon/")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "\"daemon/([a-z]+)/(internal/)?")
      continue()
    endif()
    set(folder ${CMAKE_MATCH_1})
    set(internal ${CMAKE_MATCH_2})
    file(RELATIVE_PATH where ${FOLDER}/.. ${file})
    if(NOT folder IN_LIST allowed)
      string(APPEND crossed "\n  daemon/${where}: ${line} (${OWN} stands on ${ALLOWED} only)")
    elseif(internal AND NOT folder STREQUAL OWN)
      string(APPEND crossed "\n  daemon/${where}: ${line} (another folder's internal/)")
    endif()
  endforeach()
endforeach()
if(crossed)
  message(FATAL_ERROR "Includes against the daemon's layers:${crossed}")
endif()
file(WRITE ${STAMP} "")
