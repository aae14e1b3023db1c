# cmake -DDATABASE=<compile_commands.json> -DOUTPUT=<file> -P ZrToolsDatabase.cmake
# The compile database for Clang's tools (clang-tidy, clazy): the same
# commands, with the precompiled header read as the text it is. Clang's
# driver takes the GCC-made header beside it for its own and fails, and a
# Clang-made one fits only the Clang version that made it.
file(READ ${DATABASE} commands)
string(REGEX REPLACE "-Xclang -include-pch -Xclang [^ ]+ " "" commands "${commands}")
string(REGEX REPLACE "-include ([^ ]+/cmake_pch\\.hxx)" "-Xclang -include -Xclang \\1"
    commands "${commands}")
file(WRITE ${OUTPUT} "${commands}")
