namespace Units {
inline int toPixels(int value)
{
    return value * 100;
}
} // namespace Units

using namespace Units; // refused
