# Android's real liblog, from Debian's android-liblog-dev. Found by search, not
# by a fixed triplet path, so a cross build picks up its own architecture's copy.
find_path(ANDROID_LOG_INCLUDE_DIR android/log.h PATH_SUFFIXES android)
find_library(ANDROID_LOG_LIBRARY NAMES log PATH_SUFFIXES android)
if(NOT ANDROID_LOG_INCLUDE_DIR OR NOT ANDROID_LOG_LIBRARY)
    message(FATAL_ERROR "Android liblog not found: run scripts/setup (android-liblog-dev)")
endif()
add_library(android_log INTERFACE)
target_include_directories(android_log SYSTEM INTERFACE ${ANDROID_LOG_INCLUDE_DIR})
target_link_libraries(android_log INTERFACE ${ANDROID_LOG_LIBRARY})
message(STATUS "Android liblog: ${ANDROID_LOG_LIBRARY}")

# The logger hook (__android_log_set_logger) comes in two forms: Debian's liblog 29 passes
# struct __android_logger_data plus the message, the device's liblog passes one
# struct __android_log_message. Code that installs a logger picks its form with this definition,
# which every target linking android_log gets.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_INCLUDES ${ANDROID_LOG_INCLUDE_DIR})
check_cxx_source_compiles("
#include <android/log.h>
int main() { struct __android_logger_data d; (void)d; return 0; }" ZUBO_LIBLOG_LOGGER_DATA)
unset(CMAKE_REQUIRED_INCLUDES)
if(ZUBO_LIBLOG_LOGGER_DATA)
    target_compile_definitions(android_log INTERFACE ZUBO_LIBLOG_LOGGER_DATA)
endif()

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
if(NOT TARGET GTest::gmock)
    message(FATAL_ERROR "GoogleMock not found: run scripts/setup (libgmock-dev)")
endif()
find_package(benchmark QUIET)
if(NOT benchmark_FOUND)
    message(STATUS "Google Benchmark not found: benchmarks are not built")
endif()
# Build-file checks in tests/build are Python. Prefer the distribution's interpreter (the one
# scripts/setup installs) over whatever a developer's PATH puts first.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
    set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 COMPONENTS Interpreter)
