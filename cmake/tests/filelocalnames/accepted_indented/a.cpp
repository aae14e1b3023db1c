namespace Zr {
    namespace {
    int scaled(int value)
    {
        return value * 10;
    }
    } // namespace
} // namespace Zr
