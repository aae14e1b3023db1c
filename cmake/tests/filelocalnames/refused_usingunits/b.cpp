// In a batch after a.cpp, toPixels(3) would call Units::toPixels(int).
int toPixels(double value)
{
    return static_cast<int>(value);
}

int main()
{
    return toPixels(3) == 3 ? 0 : 1;
}
