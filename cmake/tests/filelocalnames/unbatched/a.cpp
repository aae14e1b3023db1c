// Not a target of the project's batch function: compiled one by one even
// with CMAKE_UNITY_BUILD=ON, where b.cpp's registration would clash with
// this one.
namespace {
const int registration = 1;
} // namespace

int fromA();

int fromA()
{
    return registration;
}
