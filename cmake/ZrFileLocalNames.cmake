# Batches of sources, and the names local to one file.
#
# The libraries, the editor and the tests compile their sources in batches
# unless CMAKE_UNITY_BUILD is set OFF (then each file on its own, as tools
# like clangd and clang-tidy see them): the headers they share are read, and
# the inline code they share is generated, once per batch. Compiling the
# files one by one takes about three times the processor time (ZrCore: 270
# CPU-seconds against 87 with the sanitizers, 231 against 85 in
# RelWithDebInfo), and precompiled headers do
# not win it back: with the sanitizers' debug information Qt's headers
# precompile to 137 MB (233 MB with Qt Test), and reading them costs about
# five CPU-seconds a file.
#
# In a batch, whatever one file declares at namespace scope is seen by the
# files after it: a helper of one name in two files becomes an overload, and
# a call may silently bind to the other file's. So each file keeps its local
# names in a namespace of its own, ZR_FILE_ID (unique per file in a batch, a
# fixed name when the files are compiled one by one):
#     namespace {
#     namespace ZR_FILE_ID {
#     ...
#     } // namespace ZR_FILE_ID
#     } // namespace
# -Wmissing-declarations refuses a function that no header declares.
#
# The compiler checks every batch while it compiles it: a GCC plugin of the
# project's own (cmake/filelocalnames/filelocalnames.cpp), built first,
# refuses whatever one .cpp file of a batch takes from another, as
# "file:line: error:" at the line that takes it, naming the other file.
# Every .cpp file must get from itself, or from a header it includes
# (directly or through other headers, read in the batch or skipped by an
# include guard), each declaration its code, declarations, types and
# initialisers refer to (a name another file of the batch declares, or one
# only another file's header declares, is refused; constants and
# enumerators too, which the compiler folds); each macro it expands or tests
# (a macro a .cpp file defines or restores by pop_macro, or a header's macro
# it undefines, may be used in that file only: not by another file, nor by
# a header, which the files of the batch share); and the pragma state it is
# compiled in (a #pragma pack, GCC visibility, optimize or target still in
# effect outside the .cpp file that set it). It refuses a specialisation or
# deduction guide that a .cpp file writes for another file's template and
# for none of its own types (it would change what the files after it get),
# and #line in a .cpp file. A using-directive or namespace alias that a
# .cpp file writes at namespace scope outside its own ZR_FILE_ID namespace
# is refused: it holds for the files after it. Not checked: a class named
# through a pointer or reference only (the compiler keeps where a class is
# defined, not where a file declares it ahead), a using-declaration at
# namespace scope (the compiler keeps only the name's new binding, with no
# place), and what the code of a header refers to.

if(DEFINED CMAKE_UNITY_BUILD)
    set(ZR_UNITY_BUILD ${CMAKE_UNITY_BUILD})
else()
    set(ZR_UNITY_BUILD ON)
endif()
# Only what the check covers is batched: a target that does not go through
# zr_unity_build() compiles its files one by one, whatever
# CMAKE_UNITY_BUILD says.
set(CMAKE_UNITY_BUILD OFF)

# A second build of the same sources may leave the checks out
# (scripts/test.sh does).
option(ZR_CHECK_FILE_LOCAL_NAMES "Check the names local to each file of a batch" ON)
if(ZR_CHECK_FILE_LOCAL_NAMES AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    message(FATAL_ERROR "The check of file-local names is a GCC plugin, and the compiler "
        "is ${CMAKE_CXX_COMPILER_ID}: use GCC, or set -DZR_CHECK_FILE_LOCAL_NAMES=OFF.")
endif()
if(ZR_CHECK_FILE_LOCAL_NAMES)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=plugin
        OUTPUT_VARIABLE plugin_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT EXISTS ${plugin_dir}/include/gcc-plugin.h)
        message(FATAL_ERROR "The check of file-local names is a GCC plugin, and GCC's plugin "
            "headers are missing (${plugin_dir}/include): install gcc-12-plugin-dev, or set "
            "-DZR_CHECK_FILE_LOCAL_NAMES=OFF.")
    endif()
    add_library(zr_filelocalnames MODULE
        ${CMAKE_CURRENT_LIST_DIR}/filelocalnames/filelocalnames.cpp)
    set_target_properties(zr_filelocalnames PROPERTIES PREFIX "" UNITY_BUILD OFF
        AUTOMOC OFF AUTOUIC OFF AUTORCC OFF
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
    target_include_directories(zr_filelocalnames SYSTEM PRIVATE ${plugin_dir}/include)
    # It runs inside the compiler, which has neither the sanitizers' runtime
    # nor run-time type information.
    foreach(property COMPILE_OPTIONS LINK_OPTIONS)
        get_target_property(options zr_filelocalnames ${property})
        if(options)
            list(FILTER options EXCLUDE REGEX "^-fsanitize|^-fno-sanitize|^-fno-omit-frame-pointer")
            set_target_properties(zr_filelocalnames PROPERTIES ${property} "${options}")
        endif()
    endforeach()
    target_compile_options(zr_filelocalnames PRIVATE -O2 -fno-rtti)
    # The compiles of a batch need the plugin itself, where a dependency on
    # a library would let them start once its objects are made.
    add_custom_target(zr_filelocalnames_built)
    add_dependencies(zr_filelocalnames_built zr_filelocalnames)
    # After compiling, cmake/filelocalnames/definitions.sh refuses two files
    # that define one name the linker merges without a word: between
    # batches, a class or inline function that a header declares and two
    # files define.
    set(ZR_CHECK_LAUNCHER
        sh ${CMAKE_CURRENT_LIST_DIR}/filelocalnames/definitions.sh ${CMAKE_BINARY_DIR}
        ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

function(zr_unity_build target)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ${ZR_UNITY_BUILD}
        UNITY_BUILD_BATCH_SIZE 16 UNITY_BUILD_UNIQUE_ID ZR_FILE_ID)
    target_compile_definitions(${target} PRIVATE
        $<$<NOT:$<BOOL:$<TARGET_PROPERTY:UNITY_BUILD>>>:ZR_FILE_ID=file_local>)
    target_compile_options(${target} PRIVATE -Werror=missing-declarations)
    if(ZR_CHECK_FILE_LOCAL_NAMES)
        target_compile_options(${target} PRIVATE
            $<$<BOOL:$<TARGET_PROPERTY:UNITY_BUILD>>:-fplugin=$<TARGET_FILE:zr_filelocalnames>>)
        set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${ZR_CHECK_LAUNCHER}")
        add_dependencies(${target} zr_filelocalnames_built)
    endif()
endfunction()
