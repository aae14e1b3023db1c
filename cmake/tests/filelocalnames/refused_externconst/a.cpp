namespace Zr {
extern const int constLimit = 1;
} // namespace Zr
