include(GoogleTest)

# Seconds a single test may run before CTest kills it. Emulated runs are several times slower.
if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(ZUBO_TEST_TIMEOUT 300 CACHE STRING "Per-test timeout in seconds")
else()
    set(ZUBO_TEST_TIMEOUT 120 CACHE STRING "Per-test timeout in seconds")
endif()

# The test modules TEST_MAPPING runs on presubmit, so that `ctest -L presubmit` runs the same.
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/TEST_MAPPING)
file(READ ${PROJECT_SOURCE_DIR}/TEST_MAPPING zubo_test_mapping)
string(JSON zubo_presubmit_count LENGTH "${zubo_test_mapping}" presubmit)
set(ZUBO_PRESUBMIT_TESTS "")
if(zubo_presubmit_count GREATER 0)
    math(EXPR zubo_presubmit_last "${zubo_presubmit_count} - 1")
    foreach(i RANGE ${zubo_presubmit_last})
        string(JSON zubo_presubmit_name GET "${zubo_test_mapping}" presubmit ${i} name)
        list(APPEND ZUBO_PRESUBMIT_TESTS ${zubo_presubmit_name})
    endforeach()
endif()

# zubo_test_labels(<module-name>)
#
# Labels the tests of a test module defined in the current folder: with the area it tests (the
# name of its folder under tests/: platform, aidl, lib, tools, build, support; a folder property,
# so it reaches every test there), and with presubmit when TEST_MAPPING lists the module. Call
# before the module's tests are added; returns in ZUBO_TEST_LABEL the label the tests themselves
# carry ("presubmit", or the area again).
macro(zubo_test_labels module)
    get_filename_component(zubo_area ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    get_property(zubo_folder_labels DIRECTORY PROPERTY LABELS)
    if(NOT zubo_area IN_LIST zubo_folder_labels)
        set_property(DIRECTORY APPEND PROPERTY LABELS ${zubo_area})
    endif()
    # One label only: a list would not survive gtest_discover_tests' PROPERTIES.
    if(${module} IN_LIST ZUBO_PRESUBMIT_TESTS)
        set(ZUBO_TEST_LABEL presubmit)
    else()
        set(ZUBO_TEST_LABEL ${zubo_area})
    endif()
endmacro()

# zubo_add_gtest(<name> SOURCES <files...> [LIBS <targets...>] [NO_MAIN])
#
# A GoogleTest executable built with our warnings, linked with GoogleTest/GoogleMock (and
# gtest_main unless NO_MAIN), each TEST registered with CTest under the per-test timeout, the
# labels of zubo_test_labels(), and ZUBO_TEST_EMULATOR in its environment (see the root
# CMakeLists.txt). Parameterised tests are named by their name generator (or index), never by a
# printout of the parameter, which may hold addresses that change between builds.
function(zubo_add_gtest name)
    cmake_parse_arguments(ARG "NO_MAIN" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE ${ZUBO_WARNINGS})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest Threads::Threads)
    if(NOT ARG_NO_MAIN)
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    zubo_test_labels(${name})
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        NO_PRETTY_VALUES
        PROPERTIES
            TIMEOUT ${ZUBO_TEST_TIMEOUT}
            LABELS ${ZUBO_TEST_LABEL}
            ENVIRONMENT "ZUBO_TEST_EMULATOR=${ZUBO_TEST_EMULATOR}")
endfunction()
