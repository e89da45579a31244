# Compiler settings shared by every target of the project.
option(VEK_WERROR "Treat warnings as errors" OFF)
option(VEK_BENCHMARKS "Build the benchmarks under bench/" ON)
option(VEK_FUZZ "Build the libFuzzer targets (clang only)" OFF)
set(VEK_SANITIZE "" CACHE STRING "Sanitizers to build with: empty, address,undefined or thread")
# Every test program links most of the system; linked statically, a sanitizer build's
# hundreds of test programs take tens of gigabytes. Shared, each holds only its own code.
option(VEK_SHARED_LIBRARIES "Build the project's libraries as shared objects" OFF)

add_library(vek_options INTERFACE)
target_compile_options(vek_options INTERFACE -Wall -Wextra -Wpedantic)
if(VEK_WERROR)
  target_compile_options(vek_options INTERFACE -Werror)
endif()
# clang checks the lock annotations (platform/base/ThreadSafety.h); a breach fails the build.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(vek_options INTERFACE -Wthread-safety -Werror=thread-safety)
endif()

if(VEK_SANITIZE)
  set(_san_flags -fsanitize=${VEK_SANITIZE} -fno-omit-frame-pointer)
  if(VEK_SANITIZE MATCHES "undefined")
    list(APPEND _san_flags -fno-sanitize-recover=undefined)
  endif()
  add_compile_options(${_san_flags})
  add_link_options(${_san_flags})
endif()

find_package(Threads REQUIRED)
