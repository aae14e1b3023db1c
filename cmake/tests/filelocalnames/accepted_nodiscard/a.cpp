// Keeps scaled() internal to the translation unit; useScaled() passes out its result, 3 * 10 = 30.
[[nodiscard]] static int scaled(int value)
{
    return value * 10;
}

int useScaled();

int useScaled()
{
    return scaled(3);
}
