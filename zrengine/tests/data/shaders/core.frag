#version 140

in vec3 passColour;
in vec2 passTextureCoordinates;
in float passDistance;
in float passHeight;

uniform int uniTextureType;
uniform bool uniEnableSpecularLight;
uniform float uniShineDamper;
uniform float uniReflectivity;
uniform bool uniUseFakeLighting;
uniform bool uniEnableFog;
uniform float uniFogDensity;
uniform float uniFogGradient;
uniform float uniFogLowerLimit;
uniform float uniFogUpperLimit;
uniform vec3 uniSkyColour;

out vec4 outColour;

void main()
{
    vec3 colour = passColour;
    if (uniTextureType == 1)
        colour *= vec3(passTextureCoordinates, 1.0);
    if (uniEnableSpecularLight)
        colour += vec3(pow(0.0, uniShineDamper) * uniReflectivity);
    if (uniUseFakeLighting)
        colour = vec3(1.0);
    float visibility = 1.0;
    if (uniEnableFog && passHeight >= uniFogLowerLimit && passHeight <= uniFogUpperLimit)
        visibility = clamp(exp(-pow(passDistance * uniFogDensity, uniFogGradient)), 0.0, 1.0);
    outColour = vec4(mix(uniSkyColour, colour, visibility), 1.0);
}
