// In a batch after a.cpp, toPixels(3) would call Units::toPixels(int).
static int toPixels(double value)
{
    return static_cast<int>(value);
}

int main()
{
    return toPixels(3) == 3 ? 0 : 1; // refused
}
