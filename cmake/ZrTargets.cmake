# Shared target helpers: every library is the .cpp/.h files of its folder,
# every test is one tests/tst_*.cpp file.

# The Qt and standard headers most sources include, compiled once for each
# kind of target and reused by the other targets of that kind. A compiler
# takes a precompiled header only where every macro defined for it is
# defined alike, so the first target of a kind must define no macro of its
# own; the libraries' export macros leave them a target of their own.
set(ZR_COMMON_HEADERS
    <QByteArray> <QDir> <QFile> <QFileInfo> <QHash> <QImage> <QList> <QMap> <QMutex>
    <QObject> <QString> <QStringList> <QVariant>
    <algorithm> <functional> <memory> <vector>)

function(zr_precompile_headers target kind)
    get_property(donor GLOBAL PROPERTY ZR_PCH_DONOR_${kind})
    if(donor)
        target_precompile_headers(${target} REUSE_FROM ${donor})
    else()
        target_precompile_headers(${target} PRIVATE ${ZR_COMMON_HEADERS} ${ARGN})
        set_property(GLOBAL PROPERTY ZR_PCH_DONOR_${kind} ${target})
    endif()
endfunction()

set(zr_library_pch_source ${CMAKE_BINARY_DIR}/zr_library_pch.cpp)
file(CONFIGURE OUTPUT ${zr_library_pch_source}
    CONTENT "// Compiled only for the precompiled headers it carries.\n")
add_library(zr_library_pch OBJECT ${zr_library_pch_source})
target_link_libraries(zr_library_pch PRIVATE Qt6::Core Qt6::Gui)
set_target_properties(zr_library_pch PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON POSITION_INDEPENDENT_CODE ON)
zr_precompile_headers(zr_library_pch library)

# Sources of a library are compiled in batches: the headers they share are
# read once per batch. File-local names must therefore differ between the
# .cpp files of one target.
function(zr_unity_build target)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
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
    zr_precompile_headers(${name} library)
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
    # The registry header comes first in every test source, ahead of the
    # test's own includes. The programs share the helpers' precompiled
    # headers: their flags match.
    set(registry ${CMAKE_SOURCE_DIR}/testsupport/runner/testregistry.h)
    if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
        target_compile_options(${runner} PRIVATE -include ${registry})
    endif()
    target_precompile_headers(${helper_lib} PRIVATE
        ${registry} ${ZR_COMMON_HEADERS} <QSignalSpy> <QTemporaryDir>)
    foreach(target ${programs})
        target_precompile_headers(${target} REUSE_FROM ${helper_lib})
    endforeach()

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
    zr_precompile_headers(${bench_name} benchmark)
endfunction()
