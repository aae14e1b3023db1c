/*
 * Prints the path that sourceFile() returns, as one line on standard output.
 */
#include <cstdio>

const char* sourceFile();

int main()
{
    std::puts(sourceFile());
}
