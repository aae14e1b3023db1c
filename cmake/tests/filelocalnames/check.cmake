# cmake -DZR_SOURCE_DIR=<source> -DWORK=<empty folder> -DGENERATOR=<generator>
#       -DCXX=<compiler> -P check.cmake
# Builds each folder of this one as a batch, as the project's build does.
# Then the layouts the check must not miss: with CMAKE_UNITY_BUILD=ON only
# the batch function's targets are batched, and a build folder that holds
# the sources is refused.
set(here ${CMAKE_CURRENT_LIST_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${here} -B ${WORK} -G ${GENERATOR}
        -DCMAKE_CXX_COMPILER=${CXX} -DZR_SOURCE_DIR=${ZR_SOURCE_DIR}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "Configuring failed:\n${output}")
endif()

file(GLOB folders LIST_DIRECTORIES true ${here}/*)
foreach(folder ${folders})
    get_filename_component(name ${folder} NAME)
    if(NOT IS_DIRECTORY ${folder} OR name STREQUAL "common")
        continue()
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK} --target ${name}
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(name MATCHES "^refused_")
        file(READ ${folder}/a.cpp text)
        string(FIND "${text}" "// refused" at)
        string(SUBSTRING "${text}" 0 ${at} text)
        string(REGEX MATCHALL "\n" line_ends "${text}")
        list(LENGTH line_ends line)
        math(EXPR line "${line} + 1")
        # The check's own "file:line: error:", or the compiler's "file:line:column: error:".
        if(status EQUAL 0 OR NOT output MATCHES "${name}/a.cpp:${line}:([0-9]+:)? error: ")
            message(FATAL_ERROR "${name}: not refused at a.cpp:${line}:\n${output}")
        endif()
        message(STATUS "${name}: refused at a.cpp:${line}")
    else()
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "${name}: build failed:\n${output}")
        endif()
        execute_process(COMMAND ${WORK}/${name} RESULT_VARIABLE status
            OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "${name}: the program failed:\n${output}")
        endif()
        message(STATUS "${name}: built and ran: ${output}")
    endif()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -S ${here} -B ${WORK}/unity -G ${GENERATOR}
        -DCMAKE_CXX_COMPILER=${CXX} -DZR_SOURCE_DIR=${ZR_SOURCE_DIR} -DCMAKE_UNITY_BUILD=ON
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(status EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/unity --target unbatched
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
endif()
if(NOT status EQUAL 0)
    message(FATAL_ERROR "CMAKE_UNITY_BUILD=ON: unbatched failed:\n${output}")
endif()
message(STATUS "CMAKE_UNITY_BUILD=ON: unbatched built file by file")

set(inside ${WORK}/in-source)
file(REMOVE_RECURSE ${inside})
file(COPY ${here}/CMakeLists.txt DESTINATION ${inside})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${inside} -B ${inside} -G ${GENERATOR}
        -DCMAKE_CXX_COMPILER=${CXX} -DZR_SOURCE_DIR=${ZR_SOURCE_DIR}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(status EQUAL 0 OR NOT output MATCHES "holds[ \n]+the[ \n]+sources")
    message(FATAL_ERROR "A build in the source folder: not refused:\n${output}")
endif()
message(STATUS "A build in the source folder: refused")
