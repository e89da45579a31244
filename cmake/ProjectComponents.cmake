# Helpers that keep each component's CMakeLists.txt to a few lines.
#
# vek_library(<target> [SOURCES <files...>] [EXCLUDE <regexes...>] [DEPS <targets...>])
#   A library (static; shared with VEK_SHARED_LIBRARIES) of every .cpp/.c file under the
#   current folder, except those under tests/ and testing/ and program entry files named
#   *_main.cpp; or of the SOURCES given.
#   EXCLUDE leaves out the files whose paths match. Includes are written from the repository
#   root ("platform/base/Trace.h"). A component's own tests stay in its tests/; the fixtures and
#   fakes it offers to other components' tests sit in its testing/, and headers no other
#   component may include in its internal/.
#
# vek_tests([DEPS <targets...>] [EXTRA <sources...>])
#   One test program per tests/*_test.cpp of the current folder, named after the file.
#   A file named *_concurrency_test.cpp is labelled "concurrency" too, for the
#   thread-sanitizer build. EXTRA sources (fixtures, fakes) are compiled into each.
#
# vek_program(<name> SOURCES <files...> [DEPS <targets...>])
#   An executable of the system.
#
# vek_fuzz_target(<name> SOURCES <files...> [DEPS <targets...>])
#   A libFuzzer program, built only by clang with VEK_FUZZ; it carries the fuzzer's coverage
#   and the address and undefined-behaviour sanitizers.
#
# vek_preset_targets()
#   Called once every component is in: the targets that build what one preset needs,
#   vek_libraries (every library), vek_concurrency_tests (the tests labelled "concurrency",
#   with what they link and start) and vek_fuzz_targets.

function(vek_library target)
  cmake_parse_arguments(L "" "" "SOURCES;EXCLUDE;DEPS" ${ARGN})
  if(L_SOURCES)
    set(sources ${L_SOURCES})
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
    list(FILTER sources EXCLUDE REGEX "/(tests|testing)/")
    list(FILTER sources EXCLUDE REGEX "_main\\.cpp$")
  endif()
  foreach(pattern IN LISTS L_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  set(kind STATIC)
  if(VEK_SHARED_LIBRARIES)
    set(kind SHARED)
  endif()
  add_library(${target} ${kind} ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${L_DEPS} Threads::Threads PRIVATE vek_options)
  set_property(GLOBAL APPEND PROPERTY VEK_LIBRARY_TARGETS ${target})
endfunction()

function(vek_tests)
  cmake_parse_arguments(T "" "" "DEPS;EXTRA" ${ARGN})
  file(GLOB test_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  file(RELATIVE_PATH prefix ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${prefix}")
  foreach(file IN LISTS test_files)
    get_filename_component(stem ${file} NAME_WE)
    set(labels unit)
    if(stem MATCHES "_concurrency_test$")
      list(APPEND labels concurrency)
    endif()
    vek_test(${prefix}_${stem} SOURCES ${file} ${T_EXTRA} LIBS ${T_DEPS} LABELS ${labels})
  endforeach()
endfunction()

function(vek_program name)
  cmake_parse_arguments(P "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_DEPS} vek_options)
endfunction()

function(vek_fuzz_target name)
  cmake_parse_arguments(F "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT VEK_FUZZ OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  vek_program(${name} SOURCES ${F_SOURCES} DEPS ${F_DEPS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  set_property(GLOBAL APPEND PROPERTY VEK_FUZZ_TARGETS ${name})
endfunction()

function(vek_preset_targets)
  get_property(libraries GLOBAL PROPERTY VEK_LIBRARY_TARGETS)
  add_custom_target(vek_libraries)
  add_dependencies(vek_libraries ${libraries})

  get_property(concurrency_tests GLOBAL PROPERTY VEK_CONCURRENCY_TESTS)
  add_custom_target(vek_concurrency_tests)
  add_dependencies(vek_concurrency_tests ${concurrency_tests})

  get_property(fuzz_targets GLOBAL PROPERTY VEK_FUZZ_TARGETS)
  add_custom_target(vek_fuzz_targets)
  if(fuzz_targets)
    add_dependencies(vek_fuzz_targets ${fuzz_targets})
  endif()
endfunction()
