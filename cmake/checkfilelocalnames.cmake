# cmake -DTARGET=<name> -DFILES=<a.cpp|b.cpp|...> -P checkfilelocalnames.cmake
# Fails when a function is defined at the start of a line, not as a member,
# in two of the files: compiled in one batch, a call to one could reach the
# other. Variables and types of one name already fail to compile there.
string(REPLACE "|" ";" files "${FILES}")
foreach(path ${files})
    file(STRINGS ${path} lines
        REGEX "^[A-Za-z_][A-Za-z0-9_:<>,*& ]*[ *&][A-Za-z_][A-Za-z0-9_]*\\(")
    foreach(line ${lines})
        string(REGEX MATCH "^[^(]*" head "${line}")
        if(head MATCHES "::~?[A-Za-z0-9_]*$")
            continue()
        endif()
        string(REGEX MATCH "[A-Za-z_][A-Za-z0-9_]*$" name "${head}")
        if(name STREQUAL "main")
            continue()
        endif()
        if(DEFINED seen_${name} AND NOT seen_${name} STREQUAL path)
            message(FATAL_ERROR "${TARGET}: '${name}' is defined in ${seen_${name}} and in "
                "${path}; in one batch a call could reach the other file's. Rename one.")
        endif()
        set(seen_${name} ${path})
    endforeach()
endforeach()
