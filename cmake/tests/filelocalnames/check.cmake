# cmake -DZR_SOURCE_DIR=<source> -DWORK=<empty folder> -DGENERATOR=<generator>
#       -DCXX=<compiler> -P check.cmake
# Builds each folder of this one as a batch, as the project's build does.
# Then the layouts the check must not miss: with CMAKE_UNITY_BUILD=ON only
# the batch function's targets are batched, and a build folder that holds
# the sources is checked too.
set(here ${CMAKE_CURRENT_LIST_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${here} -B ${WORK} -G ${GENERATOR}
        -DCMAKE_CXX_COMPILER=${CXX} -DZR_SOURCE_DIR=${ZR_SOURCE_DIR}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "Configuring failed:\n${output}")
endif()

# Every line of a.cpp and b.cpp marked "// refused" must be refused: the
# check's "file:line:column: error:", or the compiler's.
function(check_refused name folder status output)
    set(markers 0)
    foreach(file a.cpp b.cpp)
        if(NOT EXISTS ${folder}/${file})
            continue()
        endif()
        set(line 0)
        file(READ ${folder}/${file} text)
        string(FIND "${text}" "// refused" at)
        while(NOT at EQUAL -1)
            string(SUBSTRING "${text}" 0 ${at} before)
            string(REGEX MATCHALL "\n" line_ends "${before}")
            list(LENGTH line_ends ends)
            math(EXPR line "${line} + ${ends} + 1")
            math(EXPR at "${at} + 10")
            string(SUBSTRING "${text}" ${at} -1 text)
            string(FIND "${text}" "\n" next)
            if(next EQUAL -1)
                set(text "")
            else()
                math(EXPR next "${next} + 1")
                string(SUBSTRING "${text}" ${next} -1 text)
            endif()
            math(EXPR markers "${markers} + 1")
            if(status EQUAL 0 OR NOT output MATCHES "${name}/${file}:${line}:([0-9]+:)? error: ")
                message(FATAL_ERROR "${name}: not refused at ${file}:${line}:\n${output}")
            endif()
            message(STATUS "${name}: refused at ${file}:${line}")
            string(FIND "${text}" "// refused" at)
        endwhile()
    endforeach()
    if(markers EQUAL 0)
        message(FATAL_ERROR "${name}: no line marked refused")
    endif()
endfunction()

file(GLOB folders LIST_DIRECTORIES true ${here}/*)
foreach(folder ${folders})
    get_filename_component(name ${folder} NAME)
    if(NOT IS_DIRECTORY ${folder} OR name STREQUAL "common")
        continue()
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK} --target ${name}
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(name MATCHES "^refused_")
        check_refused(${name} ${folder} "${status}" "${output}")
    else()
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "${name}: build failed:\n${output}")
        endif()
        execute_process(COMMAND ${WORK}/bin/${name} RESULT_VARIABLE status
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

# In its own source folder the build is checked as any other.
set(inside ${WORK}/in-source)
file(REMOVE_RECURSE ${inside})
file(COPY ${here}/ DESTINATION ${inside})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${inside} -B ${inside} -G ${GENERATOR}
        -DCMAKE_CXX_COMPILER=${CXX} -DZR_SOURCE_DIR=${ZR_SOURCE_DIR}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "A build in the source folder: configuring failed:\n${output}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${inside} --target refused_anonymous
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
check_refused(refused_anonymous ${inside}/refused_anonymous "${status}" "${output}")
execute_process(COMMAND ${CMAKE_COMMAND} --build ${inside} --target accepted_anonymous
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "A build in the source folder: accepted_anonymous failed:\n${output}")
endif()
message(STATUS "A build in the source folder: checked")
