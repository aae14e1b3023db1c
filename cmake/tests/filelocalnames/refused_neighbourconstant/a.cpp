const int scale = 10; // refused

int scaledInA(int value)
{
    return value * scale;
}
