#version 140

in vec2 passTextureCoordinates;

uniform sampler2D uniTexture;

out vec4 outColour;

// The texel as it is, unlit: a probe reads the image's own colours.
void main()
{
    outColour = vec4(texture(uniTexture, passTextureCoordinates).rgb, 1.0);
}
