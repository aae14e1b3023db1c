#ifndef HASPRITES_H
#define HASPRITES_H

namespace Zr {
class ZrSpritesPool;
}

// The sprite characters of the default project: "Guy", "GuyW", "Enemy",
// "Boss" and "Sword", drawn on white, the pool's transparent colour.
namespace HaSprites {

void addCharacters(Zr::ZrSpritesPool& pool);

} // namespace HaSprites

#endif
