# Shared target helpers: every library is the .cpp/.h files of its folder,
# every test is one tests/tst_*.cpp file.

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
endfunction()

# Each test runs in a fresh temporary folder: the logger and the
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
    # The helpers are compiled once per folder, not once per test.
    string(MAKE_C_IDENTIFIER "${CMAKE_CURRENT_SOURCE_DIR}" folder_id)
    set(helper_lib zrtesthelpers_${folder_id})
    add_library(${helper_lib} STATIC ${helpers})
    target_link_libraries(${helper_lib} PUBLIC Qt6::Test ${ARG_LIBS})
    target_include_directories(${helper_lib} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests
        ${CMAKE_SOURCE_DIR}/testsupport)
    target_compile_definitions(${helper_lib} PUBLIC
        ZR_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
    foreach(test_source ${tests})
        get_filename_component(test_name ${test_source} NAME_WE)
        add_executable(${test_name} ${test_source})
        target_link_libraries(${test_name} PRIVATE ${helper_lib})
        # QFINDTESTDATA resolves a relative __FILE__, as a compiler cache may
        # give it, against the folder the compiler ran in: Ninja runs it in
        # the top build folder.
        if(CMAKE_GENERATOR MATCHES "Ninja")
            set_target_properties(${test_name} PROPERTIES
                QT_TESTCASE_BUILDDIR ${CMAKE_BINARY_DIR})
        endif()
        add_test(NAME ${test_name}
            COMMAND ${CMAKE_SOURCE_DIR}/cmake/runintemp.sh $<TARGET_FILE:${test_name}>)
        if(test_name MATCHES "^tst_gl_")
            set(platform xcb)
        else()
            set(platform offscreen)
        endif()
        set_tests_properties(${test_name} PROPERTIES
            ENVIRONMENT "QT_QPA_PLATFORM=${platform};QT_MEDIA_BACKEND=ffmpeg;ASAN_OPTIONS=detect_leaks=0"
            TIMEOUT 600)
    endforeach()
endfunction()

function(zr_add_benchmark source)
    get_filename_component(bench_name ${source} NAME_WE)
    add_executable(${bench_name} ${source})
    target_link_libraries(${bench_name} PRIVATE benchmark::benchmark ${ARGN})
endfunction()
