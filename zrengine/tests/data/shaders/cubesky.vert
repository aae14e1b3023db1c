#version 140

in vec3 inVerticesPosition;
in vec2 inTextureCoordinates;

uniform mat4 uniObjectMatrix;
uniform mat4 uniProjectionMatrix;
uniform mat4 uniCameraMatrix;

out vec2 passTextureCoordinates;
out vec3 passDirection;

// The object-space position doubles as the cube-map direction of a sky box.
void main()
{
    gl_Position = uniProjectionMatrix * uniCameraMatrix * uniObjectMatrix
        * vec4(inVerticesPosition, 1.0);
    passTextureCoordinates = inTextureCoordinates;
    passDirection = inVerticesPosition;
}
