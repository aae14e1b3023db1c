# Shared target helpers: every library is the .cpp/.h files of its folder,
# every test is one tests/tst_*.cpp file.

# Sources of a target are compiled in batches: the headers they share are
# read, and the inline code they share is generated, once per batch. This
# beats precompiled headers here, which are hundreds of megabytes each with
# the sanitizers' debug information. File-local names must therefore differ
# between the .cpp files of one target.
function(zr_unity_build target)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
endfunction()

function(zr_add_library name)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_library(${name} SHARED ${sources})
    string(TOUPPER ${name} upper)
    target_compile_definitions(${name} PRIVATE ${upper}_LIBRARY)
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    zr_unity_build(${name})
endfunction()

# The tests of a folder are linked into one runner program: "runner tst_name"
# runs the test class of tests/tst_name.cpp, each as a ctest test of its own,
# in a process of its own. A test file with its own main() stays a program of
# its own. Each test runs in a fresh temporary folder: the logger and the
# configuration work in the current folder. Tests named tst_gl_* need an
# OpenGL context, which only xcb gives here: run them with a DISPLAY (Xvfb).
function(zr_add_tests)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    if(NOT ZR_BUILD_TESTS)
        return()
    endif()
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/tst_*.cpp)
    file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/testutil*.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/tests/testutil*.h
        ${CMAKE_SOURCE_DIR}/testsupport/*.cpp ${CMAKE_SOURCE_DIR}/testsupport/*.h)
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    string(MAKE_C_IDENTIFIER "${folder}" folder_id)
    set(runner ${folder_id}_tests)
    set(helper_lib ${folder_id}_testhelpers)

    set(registered)
    set(standalone)
    foreach(test_source ${tests})
        file(STRINGS ${test_source} own_main REGEX "^int main\\(")
        if(own_main)
            list(APPEND standalone ${test_source})
        else()
            list(APPEND registered ${test_source})
        endif()
    endforeach()

    # The helpers are compiled once per folder, not once per test.
    add_library(${helper_lib} STATIC ${helpers})
    target_link_libraries(${helper_lib} PUBLIC Qt6::Test ${ARG_LIBS})
    target_include_directories(${helper_lib} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests
        ${CMAKE_SOURCE_DIR}/testsupport)
    target_compile_definitions(${helper_lib} PUBLIC
        ZR_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")

    add_executable(${runner} ${registered}
        ${CMAKE_SOURCE_DIR}/testsupport/runner/testrunner.cpp
        ${CMAKE_SOURCE_DIR}/testsupport/runner/testregistry.h)
    set(programs ${runner})
    foreach(test_source ${standalone})
        get_filename_component(test_name ${test_source} NAME_WE)
        add_executable(${test_name} ${test_source})
        list(APPEND programs ${test_name})
    endforeach()
    foreach(target ${programs})
        target_link_libraries(${target} PRIVATE ${helper_lib})
    endforeach()
    foreach(target ${helper_lib} ${programs})
        target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/testsupport/runner)
        # QFINDTESTDATA resolves a relative __FILE__, as a compiler cache may
        # give it, against the folder the compiler ran in: Ninja runs it in
        # the top build folder.
        if(CMAKE_GENERATOR MATCHES "Ninja")
            set_target_properties(${target} PROPERTIES
                QT_TESTCASE_BUILDDIR ${CMAKE_BINARY_DIR})
        endif()
    endforeach()
    # The registry header comes first in every batch of test sources, ahead
    # of the tests' own includes.
    target_compile_options(${runner} PRIVATE
        -include ${CMAKE_SOURCE_DIR}/testsupport/runner/testregistry.h)
    zr_unity_build(${runner})
    zr_unity_build(${helper_lib})

    foreach(test_source ${tests})
        get_filename_component(test_name ${test_source} NAME_WE)
        if(test_source IN_LIST standalone)
            set(command $<TARGET_FILE:${test_name}>)
        else()
            set(command $<TARGET_FILE:${runner}> ${test_name})
        endif()
        set_property(GLOBAL PROPERTY ZR_TEST_COMMAND_${test_name} ${command})
        # Building a test by its name builds the program it runs in.
        if(NOT TARGET ${test_name})
            add_custom_target(${test_name})
            add_dependencies(${test_name} ${runner})
        endif()
        if(test_name MATCHES "^tst_gl_")
            set(platform xcb)
        else()
            set(platform offscreen)
        endif()
        zr_add_test_run(${test_name} ${test_name}
            "QT_QPA_PLATFORM=${platform};QT_MEDIA_BACKEND=ffmpeg;ASAN_OPTIONS=detect_leaks=0")
    endforeach()
endfunction()

# One more ctest test that runs the test of tests/tst_name.cpp (`test_name`)
# under another name and environment.
function(zr_add_test_run name test_name environment)
    get_property(command GLOBAL PROPERTY ZR_TEST_COMMAND_${test_name})
    if(NOT command)
        message(FATAL_ERROR "No test ${test_name} to run as ${name}")
    endif()
    add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/cmake/runintemp.sh ${command})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 600)
endfunction()

function(zr_add_benchmark source)
    get_filename_component(bench_name ${source} NAME_WE)
    add_executable(${bench_name} ${source})
    target_link_libraries(${bench_name} PRIVATE benchmark::benchmark ${ARGN})
endfunction()
