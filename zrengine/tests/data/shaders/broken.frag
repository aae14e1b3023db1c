#version 140

out vec4 outColour;

void main()
{
    outColour = undeclaredColour;
}
