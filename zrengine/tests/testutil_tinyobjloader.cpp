// The implementation of Debian's header-only OBJ loader, the reference of
// tst_3dwavefrontobjtinyobj.
#define TINYOBJLOADER_IMPLEMENTATION
#include <tiny_obj_loader.h>
