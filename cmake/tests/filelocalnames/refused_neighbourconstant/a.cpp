// Multiplies by a constant of internal linkage: scaledInA(3) gives 30.
const int scale = 10;

int scaledInA(int value);

int scaledInA(int value)
{
    return value * scale;
}
