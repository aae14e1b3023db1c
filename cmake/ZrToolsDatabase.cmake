# cmake -DDATABASE=<compile_commands.json> -DOUTPUT=<file> -P ZrToolsDatabase.cmake
# The compile database for Clang's tools (clang-tidy, clazy): the same
# commands as Clang takes them. The precompiled header is read as the text
# it is: Clang's driver takes the GCC-made header beside it for its own and
# fails, and a Clang-made one fits only the Clang version that made it.
# GCC's own options go: Clang stops at an option it does not know and, with
# -Werror, at a warning it does not know; the warning of a function no
# header declares has Clang's name. cmake/tests/tst_toolsdatabase.py runs
# clang-tidy over each kind of command, so that a new one is seen.
file(READ ${DATABASE} commands)
string(REGEX REPLACE "-Xclang -include-pch -Xclang [^ ]+ " "" commands "${commands}")
string(REGEX REPLACE "-include ([^ ]+/cmake_pch\\.hxx)" "-Xclang -include -Xclang \\1"
    commands "${commands}")
string(REGEX REPLACE " -mtls-dialect=[^ ]+" "" commands "${commands}")
string(REPLACE " -Wno-tsan" "" commands "${commands}")
string(REPLACE " -Werror=missing-declarations" " -Werror=missing-prototypes" commands "${commands}")
file(WRITE ${OUTPUT} "${commands}")
