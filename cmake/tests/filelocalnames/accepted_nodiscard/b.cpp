// Its own helper: in a batch after a.cpp, scaled(3) would call a.cpp's
// scaled(int) and give 30.
namespace {
namespace ZR_FILE_ID {

int scaled(double value)
{
    return static_cast<int>(value * 2);
}

} // namespace ZR_FILE_ID
} // namespace

int main()
{
    return ZR_FILE_ID::scaled(3) == 6 ? 0 : 1;
}
