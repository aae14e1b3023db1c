/*
 * Scales by ten through an inline helper with external linkage, which only its namespace name
 * keeps apart.
 */
namespace ZR_FILE_ID {
inline int scaled(int value)
{
    return value * 10;
}
} // namespace ZR_FILE_ID

int scaledInA(int value);

int scaledInA(int value)
{
    return ZR_FILE_ID::scaled(value);
}
