// A comment with static in it, and "static" in a string, are no declaration.
const char* const* names();

static int
scaled(int value)
{
    return value * 10;
}

int useScaled();

int useScaled()
{
    return scaled(3);
}
