#ifndef ZR3DSHADERTEXTURETYPES_H
#define ZR3DSHADERTEXTURETYPES_H

// The kind of the bound texture as the shaders read it from "uniTextureType".
enum Zr3DShaderTextureTypes : int {
    ShaderTexture2D = 0,
    ShaderTextureCubeMap = 1
};

#endif
