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
# and every compile first checks what the compiler is about to see, the
# batch preprocessed, and refuses anything else a file could share
# (cmake/filelocalnames/checkfilelocalnames.cpp); -Wmissing-declarations
# refuses there too a function that no header declares.

if(DEFINED CMAKE_UNITY_BUILD)
    set(ZR_UNITY_BUILD ${CMAKE_UNITY_BUILD})
else()
    set(ZR_UNITY_BUILD ON)
endif()
# Only what the check covers is batched: a target that does not go through
# zr_unity_build() compiles its files one by one, whatever
# CMAKE_UNITY_BUILD says.
set(CMAKE_UNITY_BUILD OFF)

# The check is a program of the project's own, built first, and the compiler
# launcher of every target of batches: it preprocesses the compiler's input
# with the compiler's own arguments, checks it and then compiles it. A second
# build of the same sources may leave it out (scripts/test.sh does): it costs
# a preprocessing and a scan of every batch.
option(ZR_CHECK_FILE_LOCAL_NAMES "Check the names local to each file of a batch" ON)
# The check tells the sources from what the build generates by the build
# folder: in a build folder that holds the sources it would check nothing.
string(FIND "${CMAKE_SOURCE_DIR}/" "${CMAKE_BINARY_DIR}/" build_prefix)
if(ZR_CHECK_FILE_LOCAL_NAMES AND build_prefix EQUAL 0)
    message(FATAL_ERROR "The build folder ${CMAKE_BINARY_DIR} holds the sources: the check "
        "of file-local names tells the sources from generated files by the build "
        "folder, and would check none. Configure a build folder of its own "
        "(cmake -S . -B build), or set -DZR_CHECK_FILE_LOCAL_NAMES=OFF.")
endif()
if(ZR_CHECK_FILE_LOCAL_NAMES)
    add_executable(zr_checkfilelocalnames
        ${CMAKE_CURRENT_LIST_DIR}/filelocalnames/checkfilelocalnames.cpp)
    set_target_properties(zr_checkfilelocalnames PROPERTIES
        UNITY_BUILD OFF AUTOMOC OFF AUTOUIC OFF AUTORCC OFF
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
    # It runs before every compile: built optimised, and without the sanitizers.
    foreach(property COMPILE_OPTIONS LINK_OPTIONS)
        get_target_property(options zr_checkfilelocalnames ${property})
        if(options)
            list(FILTER options EXCLUDE REGEX "^-fsanitize|^-fno-sanitize|^-fno-omit-frame-pointer")
            set_target_properties(zr_checkfilelocalnames PROPERTIES ${property} "${options}")
        endif()
    endforeach()
    target_compile_options(zr_checkfilelocalnames PRIVATE -O2)
    # After it, cmake/filelocalnames/definitions.sh compiles and refuses two
    # files that define one name the linker merges without a word: between
    # batches, a class or inline function that a header declares and two
    # files define.
    set(ZR_CHECK_LAUNCHER ${CMAKE_BINARY_DIR}/zr_checkfilelocalnames
        --source ${CMAKE_SOURCE_DIR} --build ${CMAKE_BINARY_DIR}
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
        set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${ZR_CHECK_LAUNCHER}")
        add_dependencies(${target} zr_checkfilelocalnames)
    endif()
endfunction()
