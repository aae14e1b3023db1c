/*
 * Paints each map tile in code, joins the tiles into one strip and tells which property each tile
 * has. draw() picks the picture by id, and most cases start from sand() or water() and paint over
 * it, so the order of the calls inside a case matters. strip() puts tile id at (id - 1) * kW, and
 * the world code cuts tiles out by the same rule. flags() sorts the ids on its own, so a new tile
 * needs a case in both switches, or it falls to plain sand and a wall.
 */
#include "hatiles.h"

#include "hapainter.h"
#include "modfile.h"

using namespace HaColor;

namespace {

// Many cases below use plain numbers that fit a tile of 12 by 32, so a change of these sizes would
// not scale the pictures.
constexpr int kW = CHAModFile::tileWidth;
constexpr int kH = CHAModFile::tileHeight;

// Returned by value, so each tile paints on its own copy of the ground.
HaPainter sand()
{
    HaPainter p(kW, kH, LightYellow);
    p.dot(2, 5, DarkYellow);
    p.dot(9, 19, DarkYellow);
    p.dot(5, 28, DarkYellow);
    return p;
}

// Two short crests repeat every eight rows, and phase moves them down and towards each other. With
// phase 0 they lie in columns 1 to 4 and 7 to 10, with phase 1 in 2 to 5 and 6 to 9. The last
// crest of phase 1 falls on row 32, below the tile, and is clipped.
HaPainter water(const QColor& deep, const QColor& crest, int phase)
{
    HaPainter p(kW, kH, deep);
    for (int y = 3 + phase; y < kH; y += 8) {
        p.line(1 + phase, y, 4 + phase, y, crest);
        p.line(7 - phase, y + 4, 10 - phase, y + 4, crest);
    }
    return p;
}

QImage draw(int id)
{
    using namespace HaTiles;
    // Cases that declare a painter need their own braces, because a jump to a later label may not
    // pass over its initialisation.
    switch (id) {
    case Ocean: return water(DarkBlue, LightBlue, 0).image();
    case Shallows: return water(LightBlue, LightCyan, 1).image();
    case Lagoon: return water(DarkCyan, LightCyan, 0).image();
    case Surf: {
        // Sand covers the first six rows of the water, and the foam follows right below it. The
        // dots in the foam let the water show through.
        HaPainter p = water(LightBlue, LightCyan, 0);
        p.rect(0, 0, kW, 6, LightYellow);
        p.art(0, 6, { "WW.WWW.WW.WW", ".W..W..W...W" });
        return p.image();
    }
    case Grass: {
        HaPainter p(kW, kH, DarkGreen);
        // The tufts start at rows 2, 8, 14, 20 and 26, where y / 6 is 0 to 4, so their left edge
        // changes between columns 0 and 4.
        for (int y = 2; y < kH; y += 6)
            p.art((y / 6) % 2 * 4, y, { "G..G", ".G.G" });
        return p.image();
    }
    case Flowers: {
        HaPainter p(kW, kH, DarkGreen);
        p.art(1, 4, { ".R.", "RYR", ".R." });
        p.art(7, 13, { ".M.", "MWM", ".M." });
        p.art(2, 23, { ".W.", "WYW", ".W." });
        return p.image();
    }
    case Path: {
        HaPainter p = sand();
        // x = 6 - x swaps between 1 and 5, which staggers the three stones at rows 2, 12 and 22.
        // The darker ellipse goes first and one row lower, so that only its lower edge shows as a
        // shadow.
        for (int y = 2, x = 1; y < kH - 6; y += 10, x = 6 - x) {
            p.ellipse(x, y + 1, 6, 7, DarkYellow);
            p.ellipse(x, y, 6, 7, Gray);
        }
        return p.image();
    }
    case Bridge: {
        HaPainter p(kW, kH, DarkBlue);
        // A plank takes three rows and the black gap the fourth. The side rails come after the
        // loop, or the planks would cover them.
        for (int y = 0; y < kH; y += 4) {
            p.rect(0, y, kW, 3, DarkYellow);
            p.line(0, y + 3, kW, y + 3, Black);
        }
        p.line(0, 0, 0, kH, DarkRed);
        p.line(kW - 1, 0, kW - 1, kH, DarkRed);
        return p.image();
    }
    case Palm:
    case PalmLeaning: {
        HaPainter p = sand();
        // Only the upper part leans. Since 3 / 2 is 1 in whole numbers, the trunk's top and the
        // crown move one column left while the foot stays where it is.
        const int lean = id == Palm ? 0 : 3;
        p.polygon({ { 5, 30 }, { 7, 30 }, { 7 - lean / 2, 12 }, { 5 - lean / 2, 12 } }, DarkYellow);
        p.art(0 - lean / 2 + 1, 3, { "...GG.GG...", ".GGGGGGGGG.", "GGG.GGG.GGG", "G..GyyG..G.",
                                     "...G.y..G..", "..G......G." });
        p.ellipse(9, 29, 3, 2, DarkYellow);
        return p.image();
    }
    case Bush: {
        HaPainter p = sand();
        // A smaller, lighter ellipse near the upper left makes the shape look round; Rock does the
        // same with White on Gray.
        p.ellipse(0, 10, 12, 18, DarkGreen);
        p.ellipse(2, 12, 6, 8, LightGreen);
        p.art(3, 16, { "R....R", "...R.." });
        return p.image();
    }
    case Rock: {
        HaPainter p = sand();
        p.ellipse(0, 8, 12, 22, Gray);
        p.ellipse(2, 10, 5, 8, White);
        p.line(3, 25, 9, 25, Black);
        return p.image();
    }
    case Boulders: {
        HaPainter p = sand();
        p.ellipse(0, 4, 7, 12, Gray);
        p.ellipse(5, 14, 7, 14, Gray);
        p.ellipse(1, 22, 5, 8, Black);
        p.dot(2, 7, White);
        p.dot(7, 17, White);
        return p.image();
    }
    case Reeds: {
        HaPainter p(kW, kH, DarkCyan);
        // The stems stand in columns 1, 4, 7 and 10 and begin at rows 7, 10, 13 and 16. The
        // letters in the art below sit in the same four columns, so the two must be moved
        // together.
        for (int x = 1; x < kW; x += 3)
            p.line(x, 6 + x, x, kH - 1, DarkGreen);
        p.art(0, 4, { ".y..y..y..y", ".y..y..y..y" });
        return p.image();
    }
    case StoneWall: {
        HaPainter p(kW, kH, Gray);
        // Courses are six rows high, and the upright joint changes between columns 0 and 6 from
        // one course to the next, as in laid brick. The last joint runs past the bottom and is
        // clipped.
        for (int y = 0; y < kH; y += 6) {
            p.line(0, y, kW, y, Black);
            p.line((y / 6) % 2 * 6, y, (y / 6) % 2 * 6, y + 5, Black);
        }
        return p.image();
    }
    case HutWall: {
        HaPainter p(kW, kH, DarkYellow);
        for (int x = 0; x < kW; x += 4)
            p.line(x, 0, x, kH, DarkRed);
        // The window is painted over the plank seams, and its bar over the window.
        p.rect(3, 10, 6, 8, Black);
        p.line(6, 10, 6, 17, DarkYellow);
        return p.image();
    }
    case HutRoof: {
        HaPainter p = sand();
        p.polygon({ { 6, 2 }, { 11, 30 }, { 0, 30 } }, DarkRed);
        // The stripes are as wide as the roof's base, but they have the colour of the sand, so
        // they show only where they cross the red triangle.
        for (int y = 10; y < 30; y += 5)
            p.line(1, y, 10, y, LightYellow);
        return p.image();
    }
    case HutDoor: {
        HaPainter p(kW, kH, DarkYellow);
        p.rect(2, 6, 8, 26, DarkRed);
        p.line(2, 6, 9, 6, Black);
        p.dot(8, 20, LightYellow);
        return p.image();
    }
    case Fence: {
        HaPainter p = sand();
        // Posts start at columns 1, 6 and 11, so the last one is cut to a single column by the
        // tile's edge. The rails are drawn later and pass in front.
        for (int x = 1; x < kW; x += 5)
            p.rect(x, 8, 2, 22, DarkRed);
        p.rect(0, 12, kW, 2, DarkYellow);
        p.rect(0, 22, kW, 2, DarkYellow);
        return p.image();
    }
    case Barrel: {
        HaPainter p = sand();
        p.ellipse(1, 8, 10, 22, DarkRed);
        p.line(1, 13, 10, 13, Black);
        p.line(1, 24, 10, 24, Black);
        p.line(4, 9, 4, 28, DarkYellow);
        return p.image();
    }
    case Signpost: {
        HaPainter p = sand();
        p.rect(2, 8, 2, 23, DarkRed);
        // The board's tip points right. The world code writes the negative id where it wants the
        // sign mirrored.
        p.polygon({ { 0, 8 }, { 8, 8 }, { 11, 12 }, { 8, 16 }, { 0, 16 } }, DarkYellow);
        p.line(1, 12, 7, 12, Black);
        return p.image();
    }
    case Crate: {
        HaPainter p = sand();
        p.rect(0, 10, 12, 20, DarkYellow);
        p.line(0, 10, 11, 29, DarkRed);
        p.line(11, 10, 0, 29, DarkRed);
        p.line(0, 10, 11, 10, Black);
        p.line(0, 29, 11, 29, Black);
        return p.image();
    }
    case Anchor: {
        HaPainter p = sand();
        p.art(2, 4, { "..ss..", ".s..s.", "..ss..", "ssssss", "..ss..", "..ss..", "..ss..",
                      "..ss..", "..ss..", "..ss..", "s.ss.s", "s.ss.s", ".ssss.", "..ss.." });
        return p.image();
    }
    case Wreck: {
        // Phase 1 shifts the waves against those of the Ocean tile, which has the same colours.
        HaPainter p = water(DarkBlue, LightBlue, 1);
        p.polygon({ { 0, 12 }, { 11, 8 }, { 10, 26 }, { 1, 28 } }, DarkRed);
        p.line(6, 0, 6, 14, DarkYellow);
        p.line(2, 18, 9, 16, Black);
        return p.image();
    }
    case Cactus: {
        HaPainter p = sand();
        p.rect(4, 6, 4, 24, DarkGreen);
        // Each arm is an upright piece and a short bar that joins it to the stem: the left bar
        // fills columns 0 to 3, the right one columns 8 and 9.
        p.rect(0, 12, 2, 8, DarkGreen);
        p.rect(0, 18, 4, 2, DarkGreen);
        p.rect(10, 10, 2, 8, DarkGreen);
        p.rect(8, 16, 2, 2, DarkGreen);
        p.art(5, 8, { "G.", "..", ".G", "..", "G." });
        return p.image();
    }
    case Toadstool: {
        HaPainter p = sand();
        p.ellipse(0, 8, 12, 12, LightRed);
        // This wipes the lower half of the red ellipse with the sand colour and leaves the cap at
        // rows 8 to 13. The stem starts at row 14, so it has to be drawn afterwards.
        p.rect(0, 14, 12, 6, LightYellow);
        p.rect(4, 14, 4, 14, White);
        p.art(2, 10, { "W...W.", "..W..W" });
        return p.image();
    }
    case PoisonBottle: {
        HaPainter p = sand();
        // The bottle has the same shape as Potion and differs in its colours and label, so keep
        // the two apart when changing either.
        p.rect(4, 6, 4, 6, DarkGreen);
        p.ellipse(1, 11, 10, 18, DarkGreen);
        p.rect(4, 4, 4, 2, DarkRed);
        p.art(3, 15, { ".WWWW.", "WkWWkW", ".WWWW.", ".W.W.." });
        return p.image();
    }
    case Spikes: {
        HaPainter p = sand();
        // Three spikes of four columns fill the width exactly, in two rows with their points at
        // rows 4 and 18.
        for (int x = 0; x < kW; x += 4) {
            p.polygon({ { x, 16 }, { x + 3, 16 }, { x + 1, 4 } }, Gray);
            p.polygon({ { x, 30 }, { x + 3, 30 }, { x + 1, 18 } }, Gray);
        }
        return p.image();
    }
    case Campfire: {
        HaPainter p = sand();
        p.polygon({ { 6, 6 }, { 11, 24 }, { 0, 24 } }, LightRed);
        p.polygon({ { 6, 12 }, { 9, 24 }, { 3, 24 } }, LightYellow);
        p.rect(0, 25, 12, 3, DarkRed);
        return p.image();
    }
    case Snake: {
        HaPainter p = sand();
        p.art(1, 8, { "...GG.....", "..GkGG....", "..GGGG....", "...GG.....", "....GG....",
                      "...GG.....", "..GG......", "..GG...G..", "...GGGGG..", "......GG..",
                      ".....GG...", "...GGG....", "..GG......", "...GGGGGG." });
        // This pixel lies on the head, so it must follow the art.
        p.dot(3, 10, LightRed);
        return p.image();
    }
    case Coins: {
        HaPainter p = sand();
        // The coins climb to the right, from (1, 24) over (4, 19) to (7, 14).
        for (int i = 0; i < 3; ++i)
            p.ellipse(1 + i * 3, 24 - i * 5, 6, 6, DarkYellow);
        p.ellipse(4, 12, 6, 6, LightYellow);
        p.ellipse(5, 13, 4, 4, DarkYellow);
        return p.image();
    }
    case Gem: {
        HaPainter p = sand();
        p.polygon({ { 2, 12 }, { 10, 12 }, { 11, 16 }, { 6, 26 }, { 1, 16 } }, LightMagenta);
        p.line(1, 16, 11, 16, DarkMagenta);
        p.line(4, 12, 6, 26, White);
        return p.image();
    }
    case GoldBar: {
        HaPainter p = sand();
        p.polygon({ { 2, 14 }, { 9, 14 }, { 11, 24 }, { 0, 24 } }, DarkYellow);
        p.line(3, 16, 8, 16, White);
        p.polygon({ { 3, 20 }, { 9, 20 }, { 11, 28 }, { 1, 28 } }, DarkYellow);
        return p.image();
    }
    case Crown: {
        HaPainter p = sand();
        p.art(0, 10, { "y....y....y.", "yy..yyy..yy.", "yyyyyyyyyyy.", "yyRyyByyRyy.",
                       "yyyyyyyyyyy.", "yyyyyyyyyyy." });
        return p.image();
    }
    case Pearl: {
        HaPainter p = sand();
        p.ellipse(0, 14, 12, 14, Gray);
        p.ellipse(2, 12, 8, 8, DarkMagenta);
        p.ellipse(4, 16, 4, 6, White);
        return p.image();
    }
    case Goblet: {
        HaPainter p = sand();
        p.ellipse(1, 6, 10, 12, DarkYellow);
        // Wipes the top five rows of the bowl with the sand colour, which gives it a flat rim.
        p.rect(1, 6, 10, 5, LightYellow);
        p.rect(5, 16, 2, 8, DarkYellow);
        p.rect(2, 24, 8, 3, DarkYellow);
        p.dot(5, 13, LightRed);
        return p.image();
    }
    case Sword: {
        HaPainter p = sand();
        p.rect(5, 2, 2, 20, Gray);
        p.dot(5, 2, White);
        p.rect(1, 22, 10, 2, DarkYellow);
        p.rect(5, 24, 2, 5, DarkRed);
        p.rect(4, 29, 4, 2, DarkYellow);
        return p.image();
    }
    case Axe: {
        HaPainter p = sand();
        p.rect(5, 4, 2, 26, DarkRed);
        p.polygon({ { 6, 5 }, { 11, 2 }, { 11, 16 }, { 6, 12 } }, Gray);
        return p.image();
    }
    case Vane: {
        HaPainter p = sand();
        p.rect(5, 8, 2, 22, Black);
        p.polygon({ { 0, 6 }, { 3, 2 }, { 3, 5 }, { 11, 5 }, { 11, 8 }, { 3, 8 }, { 3, 11 } },
                  LightRed);
        p.line(1, 16, 10, 16, Black);
        p.dot(1, 15, Black);
        p.dot(10, 17, Black);
        return p.image();
    }
    case Key: {
        HaPainter p = sand();
        p.ellipse(2, 6, 8, 10, DarkYellow);
        // The sand colour inside the ring makes it look like a hole.
        p.ellipse(4, 9, 4, 4, LightYellow);
        p.rect(5, 15, 2, 14, DarkYellow);
        p.rect(7, 22, 3, 2, DarkYellow);
        p.rect(7, 26, 2, 2, DarkYellow);
        return p.image();
    }
    case Chest: {
        HaPainter p = sand();
        p.ellipse(0, 8, 12, 10, DarkRed);
        // The box covers the lower half of the ellipse, so only its round top is left as the lid.
        p.rect(0, 13, 12, 16, DarkRed);
        p.line(0, 15, 11, 15, DarkYellow);
        p.rect(5, 14, 2, 5, LightYellow);
        p.line(0, 28, 11, 28, Black);
        return p.image();
    }
    case Potion: {
        HaPainter p = sand();
        p.rect(4, 6, 4, 6, White);
        p.ellipse(1, 11, 10, 18, White);
        p.rect(5, 15, 2, 10, LightRed);
        p.rect(2, 19, 8, 2, LightRed);
        p.rect(4, 4, 4, 2, DarkYellow);
        return p.image();
    }
    case Heart: {
        HaPainter p = sand();
        p.art(0, 10, { ".RRR..RRR...", "RRRRRRRRRR..", "RRRRRRRRRR..", ".RRRRRRRR...",
                       "..RRRRRR....", "...RRRR.....", "....RR......" });
        return p.image();
    }
    case Herb: {
        HaPainter p = sand();
        p.line(6, 8, 6, 28, DarkGreen);
        p.ellipse(1, 8, 5, 8, LightGreen);
        p.ellipse(7, 12, 5, 8, LightGreen);
        p.ellipse(2, 18, 4, 7, LightGreen);
        return p.image();
    }
    case Skull: {
        HaPainter p = sand();
        p.ellipse(1, 8, 10, 12, White);
        p.rect(3, 18, 6, 5, White);
        p.art(2, 12, { ".kk..kk.", ".kk..kk.", "........", "...kk..." });
        p.line(2, 27, 9, 30, Gray);
        p.line(9, 27, 2, 30, Gray);
        return p.image();
    }
    case Footprints: {
        HaPainter p = sand();
        // Left prints start at rows 2, 12 and 22 and right ones five rows lower, so the feet take
        // turns. The last print ends on row 31, the tile's last row.
        for (int y = 2; y < kH; y += 10) {
            p.ellipse(2, y, 3, 5, DarkYellow);
            p.ellipse(7, y + 5, 3, 5, DarkYellow);
        }
        return p.image();
    }
    case Shell: {
        HaPainter p = sand();
        p.polygon({ { 6, 10 }, { 11, 18 }, { 8, 24 }, { 4, 24 }, { 1, 18 } }, LightMagenta);
        p.line(6, 10, 6, 24, DarkMagenta);
        p.line(6, 10, 3, 23, DarkMagenta);
        p.line(6, 10, 9, 23, DarkMagenta);
        return p.image();
    }
    case Starfish: {
        HaPainter p = sand();
        p.art(0, 10, { ".....R......", ".....R......", "....RRR.....", "RRRRRRRRRRR.",
                       "..RRRRRRR...", "...RRRRR....", "...RR.RR....", "..RR...RR...",
                       "..R.....R..." });
        return p.image();
    }
    case Statue: {
        HaPainter p = sand();
        p.ellipse(2, 2, 8, 9, Gray);
        p.rect(2, 10, 8, 14, Gray);
        p.rect(0, 24, 12, 6, Black);
        p.art(3, 5, { "k..k", "....", ".kk." });
        return p.image();
    }
    case Totem: {
        HaPainter p = sand();
        p.rect(2, 1, 8, 30, DarkRed);
        // Both faces are four rows of eight letters, just as wide as the pole.
        p.art(2, 3, { "YYYYYYYY", "YkYYYYkY", "YYYYYYYY", "YYkkkkYY" });
        p.art(2, 14, { "CCCCCCCC", "CkCCCCkC", "CCCCCCCC", "CCRRRRCC" });
        p.rect(0, 26, 12, 2, DarkYellow);
        return p.image();
    }
    case CaveWall: {
        HaPainter p(kW, kH, Black);
        // The ellipses begin or end outside the tile and are clipped there, so the rock seems to
        // go on into the next cell.
        p.ellipse(-2, -4, 9, 14, Gray);
        p.ellipse(5, 6, 9, 14, Gray);
        p.ellipse(-2, 18, 9, 16, Gray);
        return p.image();
    }
    case CaveFloor: {
        HaPainter p(kW, kH, Gray);
        p.ellipse(1, 6, 10, 26, Black);
        return p.image();
    }
    case Steps: {
        HaPainter p(kW, kH, Gray);
        for (int y = 3; y < kH; y += 5)
            p.line(0, y, kW, y, Black);
        return p.image();
    }
    case FlagPole: {
        HaPainter p = sand();
        p.rect(2, 2, 1, 28, Black);
        p.rect(3, 2, 8, 6, LightRed);
        p.rect(3, 5, 8, 1, White);
        p.rect(0, 29, 6, 2, Gray);
        return p.image();
    }
    // Every named id has a case above, so only an id outside 1 to 54 gets here.
    default: return sand().image();
    }
}

} // namespace

namespace HaTiles {

QImage strip()
{
    // A new QImage of this kind holds undefined pixels. That does no harm here, because the tiles
    // together cover all of it.
    QImage image(kW * CHAModFile::tileCount, kH, QImage::Format_RGB32);
    QPainter painter(&image);
    // Ids start at 1 but the strip at column 0: Ocean is at 0 and FlagPole, tile 54, at 53 * 12 =
    // 636.
    for (int id = 1; id <= CHAModFile::tileCount; ++id)
        painter.drawImage((id - 1) * kW, 0, draw(id));
    return image;
}

CMapObjProperties flags(int id)
{
    CMapObjProperties properties;
    // Each id sets one flag at most, and this first group sets none.
    switch (id) {
    case Grass: case Flowers: case Path: case Bridge: case Skull: case Footprints: case Shell:
    case Starfish: case CaveFloor: case Steps:
        break;
    case Cactus: case Toadstool: case PoisonBottle: case Spikes: case Campfire: case Snake:
        properties.setPoison(true);
        break;
    case Coins: case Gem: case GoldBar: case Crown: case Pearl: case Goblet:
        properties.setHoard(true);
        break;
    case Sword: case Axe: properties.setWeapon(true); break;
    case Vane: properties.setVane(true); break;
    case Key: properties.setKey(true); break;
    case Chest: properties.setChest(true); break;
    case Potion: case Heart: case Herb: properties.setMedicine(true); break;
    // Everything not listed becomes a wall: the waters, trees, buildings, Statue and FlagPole, but
    // also a new tile that nobody has sorted yet.
    default: properties.setWall(true); break;
    }
    return properties;
}

} // namespace HaTiles
