# Shared target helpers: every library is the .cpp/.h files of its folder,
# every test is one tests/tst_*.cpp file.

include(${CMAKE_CURRENT_LIST_DIR}/ZrInstall.cmake)
# GCC has TLS descriptors on x86-64; where the compiler has none (Debian 12's
# Clang), the libraries reach their thread-locals through __tls_get_addr().
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-mtls-dialect=gnu2 ZR_HAVE_TLS_DESCRIPTORS)

# zr_add_library(<name> LIBS <library>... [PACKAGES <package>...]
#                HEADERS <header>...): a shared library of the folder's
# files, installed with its public headers as a package
# (cmake/ZrInstall.cmake). The folder's other headers are the library's own.
function(zr_add_library name)
    cmake_parse_arguments(ARG "" "" "LIBS;PACKAGES;HEADERS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_library(${name} SHARED ${sources})
    string(TOUPPER ${name} upper)
    target_compile_definitions(${name} PRIVATE ${upper}_LIBRARY)
    target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    # Thread-locals through TLS descriptors: nearly as cheap as a fixed
    # place in the thread's block once the library is loaded as the program
    # starts, and still loadable later with dlopen(), which the initial-exec
    # model's fixed place is not once glibc's small reserve is used up.
    if(ZR_HAVE_TLS_DESCRIPTORS)
        target_compile_options(${name} PRIVATE -mtls-dialect=gnu2)
    endif()
    zr_install_library(${name} PACKAGES ${ARG_PACKAGES} HEADERS ${ARG_HEADERS})
    # The Qt Core classes most of the libraries' files read: precompiled,
    # they save about a fifth of a library's compile time. A bigger header
    # (a whole Qt module) costs more to load than it saves.
    target_precompile_headers(${name} PRIVATE
        <QByteArray> <QFile> <QList> <QMutex> <QObject> <QString>)
endfunction()

# For targets without Q_OBJECT, forms or resources: no autogen step.
function(zr_without_autogen target)
    set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
endfunction()

# The test classes are declared in their .cpp files, which include the moc
# output as "<name>.moc". moc runs here without include paths: it needs no
# header to write the code of a class it sees whole, and the Qt headers it
# would otherwise parse for each test cost more than the test's own code.
# A test class lives in its file's anonymous namespace, where the file
# includes the moc output too.
function(zr_moc_test_sources target)
    set(moc_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_moc)
    # Ninja makes the folder of a command's output; Make does not.
    file(MAKE_DIRECTORY ${moc_dir})
    foreach(source ${ARGN})
        get_filename_component(name ${source} NAME_WE)
        set(moc_file ${moc_dir}/${name}.moc)
        add_custom_command(OUTPUT ${moc_file}
            COMMAND Qt6::moc -o ${moc_file} ${source}
            DEPENDS ${source} Qt6::moc
            VERBATIM)
        target_sources(${target} PRIVATE ${moc_file})
    endforeach()
    target_include_directories(${target} PRIVATE ${moc_dir})
    zr_without_autogen(${target})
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
        ${CMAKE_CURRENT_SOURCE_DIR}/tests/testutil*.h)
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

    # The helpers are compiled once per folder, not once per test; those of
    # every folder once for all.
    if(NOT TARGET zr_testsupport)
        file(GLOB support CONFIGURE_DEPENDS
            ${CMAKE_SOURCE_DIR}/testsupport/*.cpp ${CMAKE_SOURCE_DIR}/testsupport/*.h)
        add_library(zr_testsupport STATIC ${support})
        target_link_libraries(zr_testsupport PUBLIC Qt6::Test ZrCore)
        target_include_directories(zr_testsupport PUBLIC ${CMAKE_SOURCE_DIR}/testsupport)
        zr_without_autogen(zr_testsupport)
        # The runners' main(), which starts the test it is asked for.
        add_library(zr_testrunner STATIC ${CMAKE_SOURCE_DIR}/testsupport/runner/testrunner.cpp
            ${CMAKE_SOURCE_DIR}/testsupport/runner/testregistry.h)
        target_include_directories(zr_testrunner PUBLIC ${CMAKE_SOURCE_DIR}/testsupport/runner)
        zr_without_autogen(zr_testrunner)
    endif()
    add_library(${helper_lib} STATIC ${helpers})
    target_link_libraries(${helper_lib} PUBLIC zr_testsupport ${ARG_LIBS})
    target_include_directories(${helper_lib} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    target_compile_definitions(${helper_lib} PUBLIC
        ZR_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")

    add_executable(${runner} ${registered})
    zr_moc_test_sources(${runner} ${registered})
    set(programs ${runner})
    foreach(test_source ${standalone})
        get_filename_component(test_name ${test_source} NAME_WE)
        add_executable(${test_name} ${test_source})
        zr_moc_test_sources(${test_name} ${test_source})
        list(APPEND programs ${test_name})
    endforeach()
    foreach(target ${programs})
        target_link_libraries(${target} PRIVATE ${helper_lib})
    endforeach()
    foreach(target ${helper_lib} ${programs})
        # QFINDTESTDATA resolves a relative __FILE__, as a compiler cache may
        # give it, against the folder the compiler ran in: Ninja runs it in
        # the top build folder.
        if(CMAKE_GENERATOR MATCHES "Ninja")
            set_target_properties(${target} PROPERTIES
                QT_TESTCASE_BUILDDIR ${CMAKE_BINARY_DIR})
        endif()
    endforeach()
    # testmain.h comes first in every test source, ahead of the tests' own
    # includes. It brings Qt Test and the Qt Core classes it uses, which take
    # a good part of a test file's compile time: it is precompiled once for
    # the runner, and the folder's programs of their own read it too (their
    # own main() leaves its registration unused).
    target_link_libraries(${runner} PRIVATE zr_testrunner)
    set(test_main ${CMAKE_SOURCE_DIR}/testsupport/runner/testmain.h)
    target_precompile_headers(${runner} PRIVATE ${test_main})
    foreach(test_source ${standalone})
        get_filename_component(test_name ${test_source} NAME_WE)
        target_precompile_headers(${test_name} REUSE_FROM ${runner})
    endforeach()
    if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
        target_compile_options(${runner} PRIVATE -include ${test_main})
    endif()
    zr_without_autogen(${helper_lib})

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
            "QT_QPA_PLATFORM=${platform};QT_MEDIA_BACKEND=ffmpeg")
    endforeach()
endfunction()

# One more ctest test that runs the test of tests/tst_name.cpp (`test_name`)
# under another name and environment. A leak fails the test, but for the
# objects the suppression file names. On the X display, Mesa's driver leaks
# and is unloaded before the leak check runs, so that its leaks carry no name
# a suppression could match: leaks are not checked there.
function(zr_add_test_run name test_name environment)
    get_property(command GLOBAL PROPERTY ZR_TEST_COMMAND_${test_name})
    if(NOT command)
        message(FATAL_ERROR "No test ${test_name} to run as ${name}")
    endif()
    add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/cmake/runintemp.sh ${command})
    list(APPEND environment
        "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/testsupport/leaks.supp")
    if("QT_QPA_PLATFORM=xcb" IN_LIST environment)
        list(APPEND environment "ASAN_OPTIONS=detect_leaks=0")
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 600)
    # ctest starts the longest tests first, so that none of them starts last
    # and runs on alone; a fresh build folder has no timings of its own yet.
    if(name IN_LIST ZR_LONG_TESTS)
        set_tests_properties(${name} PROPERTIES COST 1000)
    endif()
endfunction()

function(zr_add_benchmark source)
    get_filename_component(bench_name ${source} NAME_WE)
    add_executable(${bench_name} ${source})
    target_link_libraries(${bench_name} PRIVATE benchmark::benchmark ${ARGN})
    file(STRINGS ${source} q_object REGEX "Q_OBJECT")
    if(NOT q_object)
        zr_without_autogen(${bench_name})
    endif()
endfunction()
