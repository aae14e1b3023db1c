// Uses a.cpp's constant without declaring it: compiles only in its batch.
int main()
{
    return scale == 10 ? 0 : 1;
}
