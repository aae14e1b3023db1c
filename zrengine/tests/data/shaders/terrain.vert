#version 140

in vec3 inVerticesPosition;
in vec3 inNormals;
in vec2 inTextureCoordinates;

uniform mat4 uniObjectMatrix;
uniform mat4 uniProjectionMatrix;
uniform mat4 uniCameraMatrix;

out vec3 passNormal;
out vec2 passTextureCoordinates;

void main()
{
    vec4 world = uniObjectMatrix * vec4(inVerticesPosition, 1.0);
    gl_Position = uniProjectionMatrix * uniCameraMatrix * world;
    passNormal = mat3(uniObjectMatrix) * inNormals;
    passTextureCoordinates = inTextureCoordinates;
}
