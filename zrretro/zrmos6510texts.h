#ifndef ZRMOS6510TEXTS_H
#define ZRMOS6510TEXTS_H

namespace Zr {

// The descriptions of the 6510 model, its registers and its instructions,
// marked for translation in the context of the class that shows them.
namespace ZrMOS6510Texts {

extern const char statusRegister[];
extern const char processor[];
extern const char accumulator[];
extern const char programCounter[];
extern const char stackPointer[];
extern const char indexX[];
extern const char indexY[];
extern const char transferAccumulatorToX[];

} // namespace ZrMOS6510Texts
} // namespace Zr

#endif
