#version 140

in vec2 passTextureCoordinates;
in vec3 passDirection;

uniform int uniTextureType;
// Two sampler kinds may not share a texture unit: the test sets their units.
uniform sampler2D uniTexture;
uniform samplerCube uniCubeMap;

out vec4 outColour;

// The texel as it is, without lights or fog, so that probes read the image.
void main()
{
    if (uniTextureType == 1)
        outColour = vec4(texture(uniCubeMap, passDirection).rgb, 1.0);
    else
        outColour = vec4(texture(uniTexture, passTextureCoordinates).rgb, 1.0);
}
