#ifndef HATILES_H
#define HATILES_H

#include "cmapobjproperties.h"

#include <QImage>

// The 54 map tiles of the default project.
namespace HaTiles {

enum Id {
    Ocean = 1, Shallows, Lagoon, Surf, Grass, Flowers, Path, Bridge,
    Palm, PalmLeaning, Bush, Rock, Boulders, Reeds, StoneWall, HutWall,
    HutRoof, HutDoor, Fence, Barrel, Signpost, Crate, Anchor, Wreck,
    Cactus, Toadstool, PoisonBottle, Spikes, Campfire, Snake,
    Coins, Gem, GoldBar, Crown, Pearl, Goblet,
    Sword, Axe, Vane, Key, Chest, Potion, Heart, Herb,
    Skull, Footprints, Shell, Starfish, Statue, Totem, CaveWall, CaveFloor, Steps, FlagPole
};

// All tiles side by side, 648 by 32 pixels.
QImage strip();

// The flags of tile id (1 to 54).
CMapObjProperties flags(int id);

} // namespace HaTiles

#endif
