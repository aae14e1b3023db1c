namespace Zr {
enum { enumLimit = 1 };
} // namespace Zr
