# Batches of sources, and the names local to one file.
#
# The libraries, the editor and the tests compile their sources in batches
# unless CMAKE_UNITY_BUILD is set OFF (then each file on its own, as tools
# like clangd and clang-tidy see them): the headers they share are read, and
# the inline code they share is generated, once per batch. Precompiled
# headers made the batches slower, not faster: with the sanitizers' debug
# information each was a few hundred megabytes. Compiling the files one by
# one takes two to four times the processor time.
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
# and the build refuses a file with file-local names or using-directives
# elsewhere (cmake/filelocalnames/checkfilelocalnames.cpp).

if(DEFINED CMAKE_UNITY_BUILD)
    set(ZR_UNITY_BUILD ${CMAKE_UNITY_BUILD})
else()
    set(ZR_UNITY_BUILD ON)
endif()

function(zr_unity_build target)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ${ZR_UNITY_BUILD}
        UNITY_BUILD_BATCH_SIZE 16 UNITY_BUILD_UNIQUE_ID ZR_FILE_ID)
    target_compile_definitions(${target} PRIVATE
        $<$<NOT:$<BOOL:$<TARGET_PROPERTY:UNITY_BUILD>>>:ZR_FILE_ID=file_local>)
    zr_check_file_local_names(${target})
endfunction()

# The check is a program of the project's own, built first: it reads the
# code as the compiler does (comments, literals, preprocessor lines, scopes).
add_executable(zr_checkfilelocalnames
    ${CMAKE_CURRENT_LIST_DIR}/filelocalnames/checkfilelocalnames.cpp)
set_target_properties(zr_checkfilelocalnames PROPERTIES
    UNITY_BUILD OFF AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)

# The target's build checks its .cpp files whenever one changes.
function(zr_check_file_local_names target)
    get_target_property(sources ${target} SOURCES)
    set(cpp_files)
    foreach(source ${sources})
        if(source MATCHES "\\.cpp$")
            get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
            list(APPEND cpp_files ${path})
        endif()
    endforeach()
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_names.stamp)
    add_custom_command(OUTPUT ${stamp}
        COMMAND zr_checkfilelocalnames ${cpp_files}
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS ${cpp_files} zr_checkfilelocalnames
        COMMENT "Checking the file-local names of ${target}"
        VERBATIM)
    add_custom_target(${target}_names DEPENDS ${stamp})
    add_dependencies(${target} ${target}_names)
endfunction()
