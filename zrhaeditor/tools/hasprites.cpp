/*
 * Draws the frames of the figures and swords in code and adds them to the sprite pool under
 * movement names. addCharacters() creates the five characters one after another and gets their
 * pictures from figure(), pirateWaiting() and swordFrame(). Those helpers share no changing state:
 * each starts a new picture, paints it from back to front and returns it. Pictures for the left
 * are mirrored from the right, so one drawing serves both sides.
 */
#include "hasprites.h"

#include "hapainter.h"
#include "zrsprite.h"
#include "zrspritespool.h"

#include <QStringList>

using namespace HaColor;

namespace {

constexpr int kSpriteWidth = 12;
constexpr int kSpriteHeight = 32;

enum class Facing { Right, Down, Left, Up };

// The constants below fill this by position, so a new or moved field means changing them as well.
// Only hat and beard add shapes; the colours just repaint the same body.
struct Outfit
{
    QColor hair;
    QColor skin;
    QColor shirt;
    QColor trousers;
    bool hat;
    bool beard;
};

// None of the outfits uses White, because a white part would vanish into the transparent
// background.
const Outfit kGuyOutfit = { DarkYellow, LightMagenta, LightRed, DarkBlue, false, false };
const Outfit kPirateOutfit = { Black, DarkYellow, DarkBlue, Gray, true, false };
const Outfit kCaptainOutfit = { Black, DarkYellow, DarkMagenta, Black, true, true };

// How far a striding leg or swinging arm reaches at each step.
int stride(int step)
{
    // Steps 1 and 2 are opposite strides, so the legs swap places: at step 1 a foot that stands at
    // column 5 moves to 8, at step 2 to 2.
    return step == 0 ? 0 : (step == 1 ? 3 : -3);
}

QImage mirrored(const QImage& image)
{
    // Flips left and right only: in a picture 12 wide, column x moves to 11 - x.
    return image.mirrored(true, false);
}

// One walking figure seen from the right, the front or the back; the left
// view is the right one mirrored. Step 0 stands, steps 1 and 2 stride.
QImage figure(Facing facing, int step, const Outfit& outfit, bool armed)
{
    // The call goes only one level deep, since Right takes the path below. The sword is mirrored
    // with the body.
    if (facing == Facing::Left)
        return mirrored(figure(Facing::Right, step, outfit, armed));

    HaPainter p(kSpriteWidth, kSpriteHeight, White);
    const bool side = facing == Facing::Right;

    // Legs and shoes.
    if (side) {
        // The legs cross from neighbouring hips. At step 1 they end at columns 8 and 3, at step 2
        // at 2 and 9, and each shoe is put under its own leg.
        const int reach = stride(step);
        p.line(5, 22, 5 + reach, 29, outfit.trousers);
        p.line(6, 22, 6 - reach, 29, outfit.trousers);
        p.rect(5 + reach, 30, 2, 1, Black);
        p.rect(6 - reach, 30, 2, 1, Black);
    } else {
        // A lifted leg loses two rows and its shoe rises by two, so they still touch: the leg ends
        // at row 27 and the shoe is at row 28, instead of 29 and 30.
        const int liftLeft = step == 1 ? 2 : 0;
        const int liftRight = step == 2 ? 2 : 0;
        p.rect(3, 22, 2, 8 - liftLeft, outfit.trousers);
        p.rect(7, 22, 2, 8 - liftRight, outfit.trousers);
        p.rect(3, 30 - liftLeft, 2, 1, Black);
        p.rect(7, 30 - liftRight, 2, 1, Black);
    }

    // Body, belt and arms.
    p.rect(3, 12, 6, 10, outfit.shirt);
    p.line(3, 19, 8, 19, Black);
    if (side) {
        // Drawn after the shirt and belt, or they would hide the arm when it swings across the
        // body.
        p.line(6, 13, 6 + stride(step), 19, outfit.skin);
    } else {
        // The arm on the side of the lifted leg is two pixels shorter in the same step.
        p.line(2, 13, 2, step == 1 ? 17 : 19, outfit.skin);
        p.line(9, 13, 9, step == 2 ? 17 : 19, outfit.skin);
    }

    // Head.
    p.ellipse(3, 4, 6, 8, facing == Facing::Up ? outfit.hair : outfit.skin);
    p.rect(3, 3, 6, 2, outfit.hair);
    if (facing == Facing::Down) {
        p.dot(4, 7, Black);
        p.dot(7, 7, Black);
    } else if (side) {
        p.dot(7, 7, Black);
        p.dot(9, 8, outfit.skin);
        p.rect(3, 5, 2, 4, outfit.hair);
    }
    // The hat and its brim cover the hair band at rows 3 and 4, so they must come after it.
    if (outfit.hat) {
        p.rect(3, 1, 6, 3, Black);
        p.line(1, 4, 10, 4, Black);
        p.dot(6, 2, Gray);
    }
    if (outfit.beard && facing != Facing::Up)
        p.rect(4, 9, 4 + (side ? 1 : 0), 3, LightRed);

    if (armed) {
        // Left returned at the top, so its empty case only completes the switch.
        switch (facing) {
        case Facing::Right: p.line(8, 17, 11, 14, Gray); p.dot(8, 18, DarkYellow); break;
        case Facing::Down: p.line(10, 19, 10, 26, Gray); p.dot(10, 18, DarkYellow); break;
        case Facing::Up: p.line(10, 5, 10, 13, Gray); p.dot(10, 14, DarkYellow); break;
        case Facing::Left: break;
        }
    }
    return p.image();
}

QImage swordFrame(Facing facing)
{
    HaPainter p(kSpriteWidth, 16, White);
    switch (facing) {
    case Facing::Right:
    case Facing::Left:
        p.rect(1, 7, 2, 3, DarkYellow);
        p.line(3, 6, 3, 10, Black);
        p.rect(4, 8, 7, 1, Gray);
        p.dot(11, 8, Black);
        break;
    case Facing::Down:
    case Facing::Up:
        p.rect(5, 0, 2, 2, DarkYellow);
        p.line(3, 2, 8, 2, Black);
        p.rect(5, 3, 2, 12, Gray);
        p.dot(5, 15, Black);
        break;
    }
    // Only the right and down swords are drawn. Left flips the columns, and Up flips the rows,
    // which moves the tip from row 15 to row 0.
    const QImage image = p.image();
    if (facing == Facing::Left)
        return mirrored(image);
    if (facing == Facing::Up)
        return image.mirrored(false, true);
    return image;
}

// The pirate standing guard: sword raised, lowered, or a hand on the hip.
QImage pirateWaiting(int pose, const Outfit& outfit)
{
    // The figure is taken unarmed because each pose adds its own sword or arm.
    QImage image = figure(Facing::Down, 0, outfit, false);
    QPainter painter(&image);
    painter.setPen(Gray);
    if (pose == 0) {
        painter.drawLine(10, 2, 10, 12);
        painter.setPen(DarkYellow);
        painter.drawPoint(10, 13);
    } else if (pose == 1) {
        painter.drawLine(10, 14, 11, 24);
        painter.setPen(DarkYellow);
        painter.drawPoint(10, 13);
    } else {
        painter.setPen(outfit.skin);
        painter.drawLine(9, 13, 10, 16);
        painter.drawLine(10, 16, 9, 18);
    }
    return image;
}

void addWalker(Zr::ZrSpritesPool& pool, const QString& name, const Outfit& outfit, bool armed)
{
    Zr::ZrSprite* character = pool.addCharacter(name, true);
    const struct
    {
        const char* movement;
        Facing facing;
    } walks[] = { { "Walk_Right", Facing::Right },
                  { "Walk_Down", Facing::Down },
                  { "Walk_Left", Facing::Left },
                  { "Walk_Up", Facing::Up } };
    // Each direction gets its standing frame first and then the two strides, twelve frames in all.
    for (const auto& walk : walks) {
        for (int step = 0; step < 3; ++step)
            character->addMovementFrame(QString::fromLatin1(walk.movement),
                                        figure(walk.facing, step, outfit, armed));
    }
}

} // namespace

namespace HaSprites {

void addCharacters(Zr::ZrSpritesPool& pool)
{
    addWalker(pool, QStringLiteral("Guy"), kGuyOutfit, false);
    addWalker(pool, QStringLiteral("GuyW"), kGuyOutfit, true);

    Zr::ZrSprite* enemy = pool.addCharacter(QStringLiteral("Enemy"), true);
    for (int pose = 0; pose < 3; ++pose)
        enemy->addMovementFrame(QStringLiteral("Waiting"), pirateWaiting(pose, kPirateOutfit));
    for (int step = 0; step < 3; ++step) {
        enemy->addMovementFrame(QStringLiteral("Walk_Right"),
                                figure(Facing::Right, step, kPirateOutfit, true));
        enemy->addMovementFrame(QStringLiteral("Walk_Left"),
                                figure(Facing::Left, step, kPirateOutfit, true));
    }

    Zr::ZrSprite* boss = pool.addCharacter(QStringLiteral("Boss"), true);
    // Poses 1 and 2 are for waiting. The raised sword, pose 0, opens the attack instead, and the
    // armed stride after it brings the blade down.
    for (int pose = 0; pose < 2; ++pose)
        boss->addMovementFrame(QStringLiteral("Waiting"), pirateWaiting(pose + 1, kCaptainOutfit));
    boss->addMovementFrame(QStringLiteral("Attack"), pirateWaiting(0, kCaptainOutfit));
    boss->addMovementFrame(QStringLiteral("Attack"), figure(Facing::Down, 1, kCaptainOutfit, true));

    Zr::ZrSprite* sword = pool.addCharacter(QStringLiteral("Sword"), true);
    sword->addMovementFrame(QStringLiteral("Right"), swordFrame(Facing::Right));
    sword->addMovementFrame(QStringLiteral("Down"), swordFrame(Facing::Down));
    sword->addMovementFrame(QStringLiteral("Left"), swordFrame(Facing::Left));
    sword->addMovementFrame(QStringLiteral("Up"), swordFrame(Facing::Up));
}

} // namespace HaSprites
