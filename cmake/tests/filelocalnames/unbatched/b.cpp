/*
 * Adds its own registration, 2, to the 1 from fromA() and exits 0 for 3.
 */
namespace {
const int registration = 2;
} // namespace

int fromA();

int main()
{
    return fromA() + registration == 3 ? 0 : 1;
}
