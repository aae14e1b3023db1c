// Declares a.cpp's function itself, as a header would.
int scaledInA(int value);

int main()
{
    return scaledInA(1) == 10 ? 0 : 1;
}
