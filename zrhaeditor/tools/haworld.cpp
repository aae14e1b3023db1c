/*
 * Makes the default game's world map, title picture, sounds and story texts. For the map, Island
 * decides the ground of every cell, and MapBuilder turns it into tiles, stamps fixed places over
 * them and then fills cells that are still 0 with items and pirates. All chances come from one
 * Dice with a fixed seed, so adding, removing or moving a single roll changes everything placed
 * after it. Code works in world coordinates, while the cells are stored screen by screen;
 * cellIndex() and worldOf() convert between the two.
 */
#include "haworld.h"

#include "hafont.h"
#include "hapainter.h"
#include "hatiles.h"
#include "modfile.h"

#include <QHash>
#include <QtMath>

using namespace HaColor;
using namespace HaTiles;

namespace {

constexpr int kCols = CHAModFile::screenCellColumns;
constexpr int kRows = CHAModFile::screenCellRows;
constexpr int kCellsPerScreen = CHAModFile::cellsPerScreen;
constexpr int kScreensPerRow = CHAModFile::screensPerRow;
constexpr int kWorldWidth = kScreensPerRow * kCols; // cells
// The division comes first and gives the number of screen rows.
constexpr int kWorldHeight = CHAModFile::screenCount / kScreensPerRow * kRows; // cells
// Both cells are stored indexes, counted screen by screen, so another screen size would move them
// to other places.
constexpr int kStartCell = 2703;
constexpr int kEndCell = 1564;
// One number per cell holds everything: 0 is empty, a tile id is positive, its negative is the
// mirrored sign, and pirates count from firstEnemyId.
constexpr int kMirroredSign = -Signpost;
constexpr int kPirate = CHAModFile::firstEnemyId;
constexpr int kArmedPirate = CHAModFile::firstEnemyId + 1;

// A small deterministic generator, so that every run draws the same island.
class Dice
{
public:
    explicit Dice(quint32 seed) : m_state(seed) {}
    int roll(int sides)
    {
        // The unsigned product wraps at 32 bits, which the generator relies on. The low bits of
        // such a generator repeat quickly, so roll() drops eight of them. It returns 0 to sides -
        // 1, and sides must be above 0.
        m_state = m_state * 1664525u + 1013904223u;
        return int((m_state >> 8) % quint32(sides));
    }

private:
    quint32 m_state;
};

int cellIndex(int wx, int wy)
{
    // Adds the full screen rows above, the screens to the left, the rows inside the screen and the
    // column. So (kCols, 0) is not next to (kCols - 1, 0) in memory but opens the next screen at
    // kCellsPerScreen. The position must lie inside the world, or the sum names some other cell.
    return (wy / kRows) * kScreensPerRow * kCellsPerScreen + (wx / kCols) * kCellsPerScreen
           + (wy % kRows) * kCols + wx % kCols;
}

QPoint worldOf(int index)
{
    // Undoes cellIndex(). Taking index % kCols for the column relies on a screen holding whole
    // rows of kCols cells.
    const int screenRow = index / (kScreensPerRow * kCellsPerScreen);
    const int screenColumn = (index / kCellsPerScreen) % kScreensPerRow;
    return QPoint(screenColumn * kCols + index % kCols,
                  screenRow * kRows + (index % kCellsPerScreen) / kCols);
}

// Distance from the lagoon's centre in view pixels, on a rounded square.
struct Polar
{
    double radius;
    double angle;
};

Polar polarOf(int wx, int wy)
{
    constexpr int pitch = CHAModFile::screenViewPitch;
    // One centre serves both axes, so the world is taken to be square in view pixels.
    constexpr int centre = kScreensPerRow * pitch / 2;
    const double x = (wx / kCols) * pitch + (wx % kCols) * CHAModFile::cellViewWidth
                     + CHAModFile::cellViewWidth / 2 - centre;
    const double y = (wy / kRows) * pitch + (wy % kRows) * CHAModFile::cellViewHeight
                     + CHAModFile::cellViewHeight / 2 - centre;
    // The fourth powers make the square: (100, 0) has radius 100, and (100, 100) has about 119,
    // where the plain distance would be 141. Lines of equal radius therefore bulge towards the
    // corners.
    return { std::pow(std::pow(std::abs(x), 4) + std::pow(std::abs(y), 4), 0.25),
             std::atan2(y, x) };
}

enum class Ground { Ocean, Lagoon, Land, Islet };

class Island
{
public:
    Island()
    {
        for (int wy = 0; wy < kWorldHeight; ++wy) {
            for (int wx = 0; wx < kWorldWidth; ++wx) {
                const Polar p = polarOf(wx, wy);
                // Moves the shores in and out by 46 at most. Whole multiples of the angle make the
                // curve meet itself after a full turn, without a jump.
                const double wobble = 28 * std::sin(5 * p.angle) + 18 * std::sin(9 * p.angle + 1);
                Ground ground = Ground::Ocean;
                // The limits are tested from the centre outwards, so each one needs only its outer
                // edge.
                if (p.radius < 190 + wobble / 3)
                    ground = Ground::Islet;
                else if (p.radius < 420 + wobble / 2)
                    ground = Ground::Lagoon;
                else if (p.radius < 760 + wobble)
                    ground = Ground::Land;
                m_ground[cellIndex(wx, wy)] = ground;
            }
        }
        // Beaches where the game starts and ends.
        for (const int index : { kStartCell, kEndCell }) {
            const QPoint w = worldOf(index);
            // Makes a patch of seven by five cells land, whatever the rings gave. Positions off
            // the world are skipped, as cellIndex() would turn them into cells elsewhere.
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -3; dx <= 3; ++dx)
                    if (inside(w.x() + dx, w.y() + dy))
                        m_ground[cellIndex(w.x() + dx, w.y() + dy)] = Ground::Land;
        }
    }

    static bool inside(int wx, int wy)
    {
        return wx >= 0 && wy >= 0 && wx < kWorldWidth && wy < kWorldHeight;
    }
    Ground at(int wx, int wy) const
    {
        // Everything beyond the edge counts as sea, so nearLand() can look at neighbours without
        // testing the border.
        return inside(wx, wy) ? m_ground.value(cellIndex(wx, wy)) : Ground::Ocean;
    }
    bool isLand(int wx, int wy) const
    {
        const Ground g = at(wx, wy);
        return g == Ground::Land || g == Ground::Islet;
    }
    bool nearLand(int wx, int wy) const
    {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (isLand(wx + dx, wy + dy))
                    return true;
        return false;
    }
    // The walking ring around the lagoon stays free of obstacles.
    static bool onTrail(int wx, int wy)
    {
        const double r = polarOf(wx, wy).radius;
        // The lagoon ends at 443 at most and the land reaches at least 714, so this ring is land
        // all the way round.
        return r > 540 && r < 600;
    }

private:
    QHash<int, Ground> m_ground;
};

class MapBuilder
{
public:
    MapBuilder() : m_cells(CHAModFile::cellCount, 0), m_dice(20260214u) {}

    QVector<int> build()
    {
        // The order matters. groundLayer() writes every cell and must be first, the fixed places
        // then overwrite it, and scatter() and enemies() come last because they take only cells
        // left at 0.
        groundLayer();
        bridge();
        huts();
        cave();
        islet();
        landmarks();
        // Coins stand twice in the list to come up twice as often: of 44 items 16 are Coins, and
        // the other four kinds get 7 each.
        scatter({ Coins, Coins, Gem, GoldBar, Pearl, Goblet }, 44, false);
        scatter({ Sword, Axe }, 4, true);
        scatter({ Potion, Heart, Herb }, 9, true);
        scatter({ Cactus, Toadstool, PoisonBottle, Spikes, Snake, Campfire }, 22, false);
        scatter({ Key }, 3, true);
        scatter({ Chest }, 3, false);
        scatter({ Vane }, 2, true);
        enemies();
        return m_cells;
    }

private:
    int& cell(int wx, int wy) { return m_cells[cellIndex(wx, wy)]; }
    bool isFree(int wx, int wy) const
    {
        const int index = cellIndex(wx, wy);
        // The start and end cells hold 0 as well, so they must be ruled out by index to stay
        // empty.
        return m_island.isLand(wx, wy) && m_cells.at(index) == 0 && index != kStartCell
               && index != kEndCell;
    }

    void groundLayer()
    {
        for (int wy = 0; wy < kWorldHeight; ++wy) {
            for (int wx = 0; wx < kWorldWidth; ++wx) {
                switch (m_island.at(wx, wy)) {
                case Ground::Ocean:
                    cell(wx, wy) = m_island.nearLand(wx, wy) ? Shallows : Ocean;
                    // The roll stands last, so the dice are used only for shallows with no land
                    // directly above or below. Moving it forward would change the rest of the map.
                    if (cell(wx, wy) == Shallows && !m_island.isLand(wx, wy - 1)
                        && m_island.isLand(wx, wy + 1) == false && m_dice.roll(40) == 0)
                        cell(wx, wy) = Wreck;
                    break;
                case Ground::Lagoon:
                    cell(wx, wy) = (m_island.nearLand(wx, wy) && m_dice.roll(7) == 0) ? Reeds
                                                                                         : Lagoon;
                    break;
                case Ground::Land:
                case Ground::Islet:
                    cell(wx, wy) = Island::onTrail(wx, wy) ? trailCell() : landCell();
                    break;
                }
            }
        }
    }

    // Both tiles have no flag in HaTiles::flags(), so they don't block the ring. One cell in seven
    // is Path, one in fourteen Footprints, and the rest stay free for items.
    int trailCell() { return m_dice.roll(7) == 0 ? Path : (m_dice.roll(12) == 0 ? Footprints : 0); }

    int landCell()
    {
        // A single roll is compared with rising limits, so each share is the gap to the limit
        // before: Palm takes 70 to 76, or 7 in 100. Grass has 58 to 65 and also the last three
        // numbers.
        const int r = m_dice.roll(100);
        if (r < 58) return 0;
        if (r < 66) return Grass;
        if (r < 70) return Flowers;
        if (r < 77) return Palm;
        if (r < 80) return PalmLeaning;
        if (r < 85) return Bush;
        if (r < 88) return Rock;
        if (r < 90) return Boulders;
        if (r < 93) return Shell;
        if (r < 95) return Starfish;
        if (r < 97) return Skull;
        return Grass;
    }

    // A plank bridge across the lagoon, west of the islet.
    void bridge()
    {
        const int wy = 23;
        for (int wx = 0; wx < kWorldWidth / 2; ++wx) {
            // Asks for the ground and not the tile, so reeds in the way are replaced too, while
            // land keeps its tiles. Row 23 is the row of the islet's centre.
            if (m_island.at(wx, wy) == Ground::Lagoon)
                cell(wx, wy) = Bridge;
        }
    }

    void hut(int wx, int wy)
    {
        // Writes over columns wx - 1 to wx + 2 and rows wy to wy + 2 without any test, so the
        // caller must choose a place inside the world. The last two writes clear the ground in
        // front of the wall and the door.
        cell(wx, wy) = HutRoof;
        cell(wx + 1, wy) = HutRoof;
        cell(wx, wy + 1) = HutWall;
        cell(wx + 1, wy + 1) = HutDoor;
        cell(wx + 2, wy + 1) = Barrel;
        cell(wx - 1, wy + 1) = Fence;
        cell(wx, wy + 2) = 0;
        cell(wx + 1, wy + 2) = Path;
    }

    void huts()
    {
        hut(13, 33);
        hut(49, 10);
        hut(50, 37);
        cell(15, 36) = Crate;
    }

    void cave()
    {
        for (int wx = 26; wx <= 31; ++wx) {
            cell(wx, 2) = CaveWall;
            cell(wx, 3) = CaveWall;
        }
        // The opening replaces a piece of the wall just built, so it has to follow the loop.
        cell(28, 3) = CaveFloor;
        cell(28, 4) = Steps;
    }

    void islet()
    {
        const int cx = 32;
        const int cy = 23;
        cell(cx - 1, cy - 1) = Totem;
        cell(cx + 1, cy - 1) = Statue;
        cell(cx, cy) = Crown;
        cell(cx - 1, cy + 1) = Palm;
        cell(cx + 1, cy + 1) = Goblet;
    }

    void landmarks()
    {
        const QPoint start = worldOf(kStartCell);
        // groundLayer() may have put a tree or rock here, so the cell is cleared. The things
        // around it lie within the patch of land that Island makes at this place.
        cell(start.x(), start.y()) = 0;
        cell(start.x() - 2, start.y()) = kMirroredSign;
        cell(start.x() - 1, start.y() - 1) = FlagPole;
        cell(start.x() + 1, start.y() + 1) = Anchor;
        const QPoint end = worldOf(kEndCell);
        cell(end.x(), end.y()) = 0;
        cell(end.x() + 1, end.y() - 1) = Campfire;
        cell(end.x() - 1, end.y() + 1) = Skull;
        cell(end.x() + 2, end.y() + 1) = Signpost;
    }

    // Items spread over the island, each on its own free cell.
    void scatter(const QList<int>& items, int count, bool awayFromTrail)
    {
        int placed = 0;
        // The limit on tries ends the search when free cells run out, and then fewer than count
        // items are placed. Each try uses two rolls, even when the cell is refused.
        for (int tries = 0; placed < count && tries < 20000; ++tries) {
            const int wx = m_dice.roll(kWorldWidth);
            const int wy = m_dice.roll(kWorldHeight);
            if (!isFree(wx, wy) || (awayFromTrail && Island::onTrail(wx, wy)))
                continue;
            cell(wx, wy) = items.at(placed % items.size());
            ++placed;
        }
    }

    // At most one pirate guards a screen; the first screen stays peaceful.
    void enemies()
    {
        const int startScreen = kStartCell / kCellsPerScreen;
        for (int screen = 0; screen < CHAModFile::screenCount; ++screen) {
            // The start screen is skipped before any roll, and about three in ten of the others
            // get no pirate.
            if (screen == startScreen || m_dice.roll(10) < 3)
                continue;
            QList<int> free;
            for (int i = 0; i < kCellsPerScreen; ++i) {
                const int index = screen * kCellsPerScreen + i;
                const QPoint w = worldOf(index);
                if (isFree(w.x(), w.y()))
                    free.append(index);
            }
            // Screens that are mostly water or already crowded stay without a pirate.
            if (free.size() < 12)
                continue;
            // C++17 works out the right side of an assignment first, so the kind of pirate is
            // rolled before its place. One in three is armed.
            m_cells[free.at(m_dice.roll(int(free.size())))] = m_dice.roll(3) == 0 ? kArmedPirate
                                                                                  : kPirate;
        }
    }

    Island m_island;
    QVector<int> m_cells;
    Dice m_dice;
};

// Text in the game font, each pixel drawn as scaleX by scaleY.
void drawText(QImage& image, int x, int y, const QString& text, const QColor& color,
              int scaleX = 1, int scaleY = 1)
{
    static const QImage font = HaFont::bitmap();
    static const QHash<QChar, int> glyphs = [] {
        QHash<QChar, int> map;
        // A line holds the character, one separator and then the glyph's number, which is why the
        // number is read from position 2.
        for (const QString& line : HaFont::chartable())
            map.insert(line.at(0), line.mid(2).toInt());
        return map;
    }();
    int penX = x;
    for (const QChar c : text) {
        // A character missing from the table is drawn as glyph 0.
        const int glyph = glyphs.value(c, 0);
        for (int gy = 0; gy < 10; ++gy) {
            for (int gx = 0; gx < 8; ++gx) {
                // Glyphs lie side by side, 8 by 10 pixels each. Only pixels without red belong to
                // the letter, and the others let the picture show through.
                if (qRed(font.pixel(glyph * 8 + gx, gy)) != 0)
                    continue;
                for (int sy = 0; sy < scaleY; ++sy)
                    for (int sx = 0; sx < scaleX; ++sx) {
                        const QPoint p(penX + gx * scaleX + sx, y + gy * scaleY + sy);
                        if (image.rect().contains(p))
                            image.setPixel(p, color.rgb());
                    }
            }
        }
        penX += 8 * scaleX;
    }
}

QString soundText(const QList<QPair<double, int>>& notes)
{
    // Writes a pitch and a duration for each note and then the end mark. A4 for 12 gives 4096 -
    // 443.89, rounded to 3652, so that note alone becomes "3652,012,240". A frequency must not be
    // 0.
    QStringList values;
    for (const auto& note : notes) {
        // The TVC's tone divider: 4096 - 195312.5 / frequency.
        int pitch = qBound(1, qRound(4096.0 - 195312.5 / note.first), 4095);
        if ((pitch & 0xFF) == 0xF0)
            ++pitch; // 0xF0 bytes end a sound
        // 240 is 0xF0, the end mark itself, so such a note is made one unit shorter.
        const int duration = note.second == 240 ? 239 : note.second;
        values.append(QStringLiteral("%1").arg(pitch, 4, 10, QLatin1Char('0')));
        values.append(QStringLiteral("%1").arg(duration, 3, 10, QLatin1Char('0')));
    }
    values.append(QStringLiteral("240"));
    return values.join(QLatin1Char(','));
}

// Note frequencies in Hz.
constexpr double C4 = 261.63, D4 = 293.66, E4 = 329.63, F4 = 349.23, G4 = 392.00, A4 = 440.00,
                 C5 = 523.25, D5 = 587.33, E5 = 659.26, G5 = 783.99, C6 = 1046.50,
                 A3 = 220.00, E3 = 164.81, C3 = 130.81;

} // namespace

namespace HaWorld {

QVector<int> map()
{
    // Each call starts a new builder with the same seed, so the result is the same every time.
    return MapBuilder().build();
}

QImage mainScreen()
{
    HaPainter p(CHAModFile::mainScreenWidth, CHAModFile::mainScreenHeight, DarkBlue);
    QImage image = p.image();

    // Title banner with waves under it.
    drawText(image, 20, 4, QStringLiteral("HOARD"), LightYellow, 2, 2);
    // Five letters of 8 pixels end at column 75, and the "TVC" below goes on at 76.
    drawText(image, 36, 22, QStringLiteral("ATOLL"), LightYellow, 1, 1);
    QPainter painter(&image);
    painter.setPen(LightCyan);
    for (int x = 0; x < 128; x += 8) {
        painter.drawLine(x, 36, x + 3, 34);
        painter.drawLine(x + 4, 34, x + 7, 36);
    }
    drawText(image, 76, 22, QStringLiteral("TVC"), LightCyan);

    // The game area and its frame; the game draws the screens inside.
    painter.fillRect(1, 41, 98, 194, DarkYellow);
    // Lies one pixel inside the yellow rectangle, which leaves that pixel as the frame.
    painter.fillRect(2, 42, 96, 192, Black);

    // Status panel: a palm, the three indicator icons and a chest.
    painter.fillRect(100, 42, 28, 192, DarkCyan);
    painter.fillRect(102, 44, 24, 60, LightYellow);
    const QImage tiles = HaTiles::strip();
    painter.drawImage(102, 60, tiles.copy((Palm - 1) * 12, 0, 12, 32));
    // Only the tile's lower 20 rows are used, and 72 + 20 equals 60 + 32, so the shell stands on
    // the same line as the palm.
    painter.drawImage(114, 72, tiles.copy((Shell - 1) * 12, 12, 12, 20));
    drawText(image, 100, 112, QStringLiteral("\u00A7"), LightYellow);
    // The three icons are cut 8 pixels wide from the middle of their tiles, leaving out two
    // columns on each side. Black fields to their right are filled below.
    painter.drawImage(100, 128, tiles.copy((Heart - 1) * 12 + 2, 10, 8, 10));
    painter.drawImage(100, 143, tiles.copy((Sword - 1) * 12 + 2, 12, 8, 12));
    painter.drawImage(100, 158, tiles.copy((Coins - 1) * 12 + 2, 12, 8, 12));
    for (const int top : { 130, 145, 160 })
        painter.fillRect(108, top, 18, 8, Black);
    painter.drawImage(108, 190, tiles.copy((Chest - 1) * 12, 6, 12, 26));
    painter.drawImage(102, 196, tiles.copy((Crown - 1) * 12, 8, 12, 12));
    // Ends the painting before the picture is handed over.
    painter.end();
    return image;
}

QList<QPair<QString, QString>> sounds()
{
    // "Hoard" is written out by hand and so bypasses the checks in soundText(): a changed pitch
    // there must not have 0xF0 as its low byte, and the closing 240 must stay.
    return {
        { QStringLiteral("Title"),
          soundText({ { C4, 12 }, { E4, 12 }, { G4, 12 }, { C5, 24 }, { A4, 12 }, { G4, 12 },
                      { E4, 24 }, { F4, 12 }, { A4, 12 }, { G4, 12 }, { E4, 12 }, { D4, 12 },
                      { C4, 36 } }) },
        { QStringLiteral("Step"), soundText({ { A3, 1 } }) },
        { QStringLiteral("Hoard"), QStringLiteral("3000,001,3400,002,3800,002,4095,002,240") },
        { QStringLiteral("Weapon"), soundText({ { G4, 2 }, { C5, 2 }, { G5, 4 } }) },
        { QStringLiteral("Key"), soundText({ { E5, 3 }, { G5, 3 } }) },
        { QStringLiteral("Chest"), soundText({ { C5, 3 }, { E5, 3 }, { G5, 3 }, { C6, 8 } }) },
        { QStringLiteral("Vane"), soundText({ { D5, 2 }, { A4, 2 }, { D5, 2 }, { A4, 2 } }) },
        { QStringLiteral("Medicine"), soundText({ { C5, 4 }, { D5, 4 }, { E5, 8 } }) },
        { QStringLiteral("Poison"), soundText({ { E4, 4 }, { C4, 4 }, { A3, 8 } }) },
        { QStringLiteral("Sword"), soundText({ { C6, 1 }, { G5, 1 }, { E5, 1 } }) },
        { QStringLiteral("EnemyHit"), soundText({ { E3, 3 }, { C3, 5 } }) },
        { QStringLiteral("Death"),
          soundText({ { G4, 8 }, { F4, 8 }, { E4, 8 }, { D4, 8 }, { C4, 24 } }) },
        { QStringLiteral("Victory"),
          soundText({ { G4, 8 }, { C5, 8 }, { E5, 8 }, { G5, 16 }, { E5, 8 }, { G5, 32 } }) },
    };
}

QString prolog()
{
    // The compiler joins the pieces into one string, so each needs its space at the end. The fire
    // in the last sentence is the Campfire that landmarks() sets beside the end cell.
    return QStringLiteral(
        "Far out in the southern sea lies a ring of sand and palms: the Hoard Atoll. "
        "Long ago pirates buried their gold there and never came back for it. "
        "Now you have landed on its western beach with an empty bag and a brave heart. "
        "Gather every hoard of the island, find the keys to the old chests and beware "
        "of the poison plants. The pirates still guard the atoll, and their captain "
        "waits by the fire. Good luck!");
}

QString epilog()
{
    return QStringLiteral(
        "The captain is beaten and the last hoard is in your bag. The sun sets over the "
        "lagoon as you push your boat into the surf. The Hoard Atoll keeps no more "
        "secrets. You sail home rich, and the story of your voyage will be told in every "
        "harbour for many years. Thank you for playing!");
}

} // namespace HaWorld
