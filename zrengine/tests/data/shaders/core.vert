#version 140

in vec3 inVerticesPosition;
in vec3 inNormals;
in vec2 inTextureCoordinates;

uniform mat4 uniObjectMatrix;
uniform mat4 uniProjectionMatrix;
uniform mat4 uniCameraMatrix;
uniform int uniLightsCount;
uniform vec3 uniLightPosition[16];
uniform vec3 uniLightColour[16];
uniform vec3 uniLightAttenuation[16];

out vec3 passColour;
out vec2 passTextureCoordinates;
out float passDistance;
out float passHeight;

// The normals carry the vertex colour; the lights only brighten it, so a
// colour under the default sun is drawn as it is.
void main()
{
    vec4 world = uniObjectMatrix * vec4(inVerticesPosition, 1.0);
    vec4 eye = uniCameraMatrix * world;
    gl_Position = uniProjectionMatrix * eye;
    vec3 light = vec3(0.0);
    for (int i = 0; i < uniLightsCount; ++i) {
        float d = length(uniLightPosition[i] - world.xyz);
        vec3 a = uniLightAttenuation[i];
        light += uniLightColour[i] / (a.x + a.y * d + a.z * d * d);
    }
    passColour = inNormals * clamp(light + 0.3, 0.0, 1.0);
    passTextureCoordinates = inTextureCoordinates;
    passDistance = length(eye.xyz);
    passHeight = world.y;
}
