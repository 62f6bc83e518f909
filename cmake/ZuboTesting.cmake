include(GoogleTest)

# Seconds a single test may run before CTest kills it. Emulated runs are several times slower.
if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(ZUBO_TEST_TIMEOUT 300 CACHE STRING "Per-test timeout in seconds")
else()
    set(ZUBO_TEST_TIMEOUT 120 CACHE STRING "Per-test timeout in seconds")
endif()

# zubo_add_gtest(<name> SOURCES <files...> [LIBS <targets...>] [NO_MAIN])
#
# A GoogleTest executable built with our warnings, linked with GoogleTest/GoogleMock (and
# gtest_main unless NO_MAIN), each TEST registered with CTest under the per-test timeout, and
# ZUBO_TEST_EMULATOR in its environment (see the root CMakeLists.txt).
function(zubo_add_gtest name)
    cmake_parse_arguments(ARG "NO_MAIN" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE ${ZUBO_WARNINGS})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest Threads::Threads)
    if(NOT ARG_NO_MAIN)
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        PROPERTIES
            TIMEOUT ${ZUBO_TEST_TIMEOUT}
            ENVIRONMENT "ZUBO_TEST_EMULATOR=${ZUBO_TEST_EMULATOR}")
endfunction()
