#version 140

in vec3 passNormal;
in vec2 passTextureCoordinates;

uniform sampler2D uniTexture;

out vec4 outColour;

// The texture under one fixed sun, so that slopes show.
void main()
{
    vec3 sun = normalize(vec3(0.4, 1.0, -0.3));
    float light = 0.3 + 0.7 * max(dot(normalize(passNormal), sun), 0.0);
    outColour = vec4(texture(uniTexture, passTextureCoordinates).rgb * light, 1.0);
}
