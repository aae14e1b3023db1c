// Uses a.cpp's constant without declaring it: compiles only in its batch.
// The compiler folds the first use to its value.
static const int twice = scale * 2; // refused

int main()
{
    return scale == 10 && twice == 20 ? 0 : 1; // refused
}
