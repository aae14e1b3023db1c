[[nodiscard]] static int scaled(int value) // refused
{
    return value * 10;
}

int useScaled()
{
    return scaled(3);
}
