// The engine's video decoder program.

#include "zrdecoderprogram.h"

int main()
{
    return Zr::runDecoderProgram(Zr::decodeMedium);
}
