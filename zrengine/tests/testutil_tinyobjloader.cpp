// The implementation of Debian's header-only OBJ loader, the reference of
// tst_3dwavefrontobjtinyobj. Compiled on its own, out of the batches: the
// macro that asks for it must configure no other file's header.
#define TINYOBJLOADER_IMPLEMENTATION
#include <tiny_obj_loader.h>
