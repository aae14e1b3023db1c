/*
 * Tests how a ZrSprite steps through the frames of its movements, reports errors, applies its
 * transparent colour, copies itself and checks names. Before each test function and each data row,
 * init() sets up a sprite with a four-frame Walk and a one-frame One. The stepping table works as
 * a small script: stepping() splits a row into steps, runStep() plays them on the sprite, and the
 * joined tokens are compared before the final position and error text.
 */
#include "testutil.h"
#include "zrsprite.h"
#include "zrspritespool.h"

#include <QTest>

namespace {

using namespace Zr;

// Frame k of a movement is filled with the colour (k, 100, 200), so a frame tells its index.
QString frameToken(const QImage& frame)
{
    // pixel() needs a position inside the image, so the null case has to be handled first. One
    // pixel is enough because the frames passed here have a single colour.
    if (frame.isNull())
        return QStringLiteral("null");
    return QString::number(qRed(frame.pixel(0, 0)));
}

// Plays one step and returns its token. Steps are split at blanks, so a movement name after "S:"
// cannot contain one.
QString runStep(ZrSprite& sprite, const QString& step)
{
    if (step.startsWith(QLatin1String("S:")))
        return sprite.selectMovement(step.mid(2)) ? QStringLiteral("true") : QStringLiteral("false");
    if (step == QLatin1String("C"))
        return frameToken(sprite.currentFrame());
    if (step == QLatin1String("F"))
        return frameToken(sprite.firstFrame());
    if (step == QLatin1String("L"))
        return frameToken(sprite.lastFrame());
    if (step == QLatin1String("N"))
        return frameToken(sprite.nextFrame());
    if (step == QLatin1String("P"))
        return frameToken(sprite.previousFrame());
    if (step == QLatin1String("D"))
        return frameToken(sprite.frame(QString(), -1));
    // No row expects this text, so a mistyped step fails the comparison of results.
    return QStringLiteral("bad step");
}

// Qt Test finds the tests through the private slots, and pairs a test with its table by the _data
// suffix, so the two names must stay in step.
class TestSprite : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void stepping_data();
    void stepping();
    void framesAddedAfterSelectionAreNotStepped();
    void emptiedMovementCannotBeSelected();
    void frameAndMovementErrors();
    void addFrameAppliesTransparency();
    void copyIsIndependent();
    void validName_data();
    void validName();

private:
    // Lives as long as the test object, so characters added by one test are still known to the
    // pool when the next init() runs.
    ZrSpritesPool m_pool;
    ZrSprite* m_sprite = nullptr;
};

// The frame indexes must start at 0 on each run although Guy may already be in the pool, so
// addCharacter() has to hand back a sprite without earlier frames.
void TestSprite::init()
{
    m_sprite = m_pool.addCharacter(QStringLiteral("Guy"), true);
    QVERIFY(m_sprite);
    for (int k = 0; k < 4; ++k)
        QCOMPARE(m_sprite->addMovementFrame(QStringLiteral("Walk"),
                                            filledFrame(2, 2, QColor(k, 100, 200))),
                 k);
    m_sprite->addMovementFrame(QStringLiteral("One"), filledFrame(2, 2, QColor(0, 100, 200)));
}

void TestSprite::stepping_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("results");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("last");
    QTest::addColumn<bool>("isFirst");
    QTest::addColumn<bool>("isLast");
    QTest::addColumn<QString>("error");

    // Movements are listed in the order init() added them, not alphabetically, and the trailing
    // blank is part of the message.
    const QString noMovement = QStringLiteral("Sprite movement: '' does not exist! Select a valid "
                                              "movement with selectMovement() function. Possible "
                                              "movements: 'Walk,One' ");

    // In these rows isFirst means current == 0 and isLast means current == last. With nothing
    // selected both indexes are -1, so isLast is true.
    QTest::newRow("nothing selected") << "" << "" << -1 << -1 << false << true << "";
    QTest::newRow("frame of no selection") << "D" << "null" << -1 << -1 << false << true
                                           << noMovement;
    // The position moves to 0 even though there is no frame to return.
    QTest::newRow("next without selection") << "N" << "null" << 0 << -1 << true << false
                                            << noMovement;
    QTest::newRow("selected, before first") << "S:Walk" << "true" << -1 << 3 << false << false
                                            << "";
    QTest::newRow("current before first")
        << "S:Walk C" << "true null" << -1 << 3 << false << false
        << "Invalid frame index: -1 in movement: 'Walk'! Possible indexs: 0 - 3.";
    QTest::newRow("next gives first") << "S:Walk N" << "true 0" << 0 << 3 << true << false << "";
    // Selection leaves the position before the first frame, at -1. A step back from there wraps to
    // index 3.
    QTest::newRow("previous gives last") << "S:Walk P" << "true 3" << 3 << 3 << false << true
                                         << "";
    QTest::newRow("next wraps") << "S:Walk N N N N N" << "true 0 1 2 3 0" << 0 << 3 << true
                                << false << "";
    // F moves to 0, the first P wraps to 3 and the second gives 2.
    QTest::newRow("previous wraps") << "S:Walk F P P" << "true 0 3 2" << 2 << 3 << false << false
                                    << "";
    QTest::newRow("last then next") << "S:Walk L C N" << "true 3 3 0" << 0 << 3 << true << false
                                    << "";
    QTest::newRow("reselect restarts") << "S:Walk N N S:Walk N" << "true 0 1 true 0" << 0 << 3
                                       << true << false << "";
    QTest::newRow("one frame") << "S:One N N P P" << "true 0 0 0 0" << 0 << 0 << true << true
                               << "";
    // The failed selection sets both indexes to -1 but keeps Walk, so N returns Walk's frame 0
    // while last stays -1. The successful N does not clear the error.
    QTest::newRow("failed select keeps movement")
        << "S:Walk N N S:Nope N" << "true 0 1 false 0" << 0 << -1 << true << false
        << "Sprite movement: 'Nope' does not exist!";
    QTest::newRow("names are case-sensitive") << "S:walk" << "false" << -1 << -1 << false << true
                                              << "Sprite movement: 'walk' does not exist!";
}

void TestSprite::stepping()
{
    QFETCH(QString, steps);
    QFETCH(QString, results);
    QFETCH(int, current);
    QFETCH(int, last);
    QFETCH(bool, isFirst);
    QFETCH(bool, isLast);
    QFETCH(QString, error);

    QStringList trace;
    // Without SkipEmptyParts, an empty steps string would give one empty step and the result "bad
    // step" instead of an empty trace.
    for (const QString& step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        trace << runStep(*m_sprite, step);
    QCOMPARE(trace.join(QLatin1Char(' ')), results);
    QCOMPARE(m_sprite->currentFrameIdx(), current);
    QCOMPARE(m_sprite->lastFrameIdx(), last);
    QCOMPARE(m_sprite->isFirstFrame(), isFirst);
    QCOMPARE(m_sprite->isLastFrame(), isLast);
    // Validity follows the last index, not the name: after S:Nope it is false although Walk is
    // still the movement being stepped.
    QCOMPARE(m_sprite->isValidMovement(), last >= 0);
    QCOMPARE(m_sprite->lastErrorStr(), error);
}

void TestSprite::framesAddedAfterSelectionAreNotStepped()
{
    QVERIFY(m_sprite->selectMovement(QStringLiteral("Walk")));
    m_sprite->addMovementFrame(QStringLiteral("Walk"), filledFrame(2, 2, QColor(4, 100, 200)));
    QString trace;
    // The last index was fixed at 3 on selection, so the fifth call wraps to 0 instead of reaching
    // the new frame 4. That frame can still be fetched by index, and selecting again raises the
    // last index to 4.
    for (int i = 0; i < 5; ++i)
        trace += frameToken(m_sprite->nextFrame());
    QCOMPARE(trace, QStringLiteral("01230"));
    QCOMPARE(frameToken(m_sprite->frame(QStringLiteral("Walk"), 4)), QStringLiteral("4"));

    QVERIFY(m_sprite->selectMovement(QStringLiteral("Walk")));
    QCOMPARE(m_sprite->lastFrameIdx(), 4);
}

void TestSprite::emptiedMovementCannotBeSelected()
{
    QVERIFY(m_sprite->selectMovement(QStringLiteral("Walk")));
    // Moves the position to 0, so the -1 checked below shows that the failed selection reset it.
    m_sprite->nextFrame();
    // Clears the sprite's own list through the returned reference. The name stays registered,
    // which is why the error differs from that of an unknown movement.
    m_sprite->movement(QStringLiteral("One")).clear();
    QVERIFY(!m_sprite->selectMovement(QStringLiteral("One")));
    QCOMPARE(m_sprite->lastErrorStr(),
             QStringLiteral("Sprite movement: 'One' does not contain any frame! Use the "
                            "addMovementFrame() function to add frames."));
    QCOMPARE(m_sprite->selectedMovement(), QStringLiteral("Walk"));
    QCOMPARE(m_sprite->currentFrameIdx(), -1);
    QCOMPARE(m_sprite->lastFrameIdx(), -1);
    QCOMPARE(m_sprite->movementNames(), (QList<QString>{"Walk", "One"}));
}

void TestSprite::frameAndMovementErrors()
{
    QVERIFY(m_sprite->frame(QStringLiteral("Walk"), 4).isNull());
    QCOMPARE(m_sprite->lastErrorStr(),
             QStringLiteral("Invalid frame index: 4 in movement: 'Walk'! Possible indexs: 0 - 3."));

    QVERIFY(m_sprite->movement(QStringLiteral("Run")).isEmpty());
    QCOMPARE(m_sprite->lastErrorStr(), QStringLiteral("Sprite movement: 'Run' does not exist!"));

    // A caller may change a frame in place through the reference.
    m_sprite->frame(QStringLiteral("Walk"), 2).fill(QColor(9, 9, 9));
    QCOMPARE(frameToken(m_sprite->movement(QStringLiteral("Walk")).at(2)), QStringLiteral("9"));
    // Fetching a frame by explicit index does not move the position.
    QCOMPARE(m_sprite->currentFrameIdx(), -1);
}

void TestSprite::addFrameAppliesTransparency()
{
    ZrSprite* sprite = m_pool.addCharacter(QStringLiteral("Spot"), true);
    QCOMPARE(sprite->transparentColor().rgba(), qRgba(255, 255, 255, 0));

    QImage frame(3, 1, QImage::Format_RGB32);
    frame.setPixel(0, 0, qRgb(255, 255, 255));
    frame.setPixel(1, 0, qRgb(255, 0, 0));
    // Differs from white by one in blue and must stay opaque: only an exact colour match becomes
    // transparent.
    frame.setPixel(2, 0, qRgb(255, 255, 254));
    sprite->addMovementFrame(QStringLiteral("M"), frame);

    QImage half(1, 1, QImage::Format_ARGB32);
    half.setPixel(0, 0, qRgba(255, 0, 0, 10));
    // Changed between the two frames. The red pixel of the first one keeps alpha 255, so the
    // colour is applied when a frame is added and not to frames already stored.
    sprite->setTransparentColor(QColor(255, 0, 0, 128));
    sprite->addMovementFrame(QStringLiteral("M"), half);

    // Bound after both frames are in, so no later insertion can move the image it refers to.
    const QImage& first = sprite->frame(QStringLiteral("M"), 0);
    QCOMPARE(first.format(), QImage::Format_ARGB32);
    QCOMPARE(first.pixel(0, 0), qRgba(255, 255, 255, 0));
    QCOMPARE(first.pixel(1, 0), qRgba(255, 0, 0, 255));
    QCOMPARE(first.pixel(2, 0), qRgba(255, 255, 254, 255));
    // The alpha of the colour is given whatever alpha the pixel had.
    QCOMPARE(sprite->frame(QStringLiteral("M"), 1).pixel(0, 0), qRgba(255, 0, 0, 128));
}

void TestSprite::copyIsIndependent()
{
    RecordingLogger logger;
    m_sprite->setLogger(&logger);
    QVERIFY(m_sprite->selectMovement(QStringLiteral("Walk")));
    m_sprite->nextFrame();
    m_sprite->nextFrame();

    // Copies the movements, selection and position, here 1 after two steps, but not the logger.
    // name() differs between the two while characterName() is the same.
    ZrSprite copy(*m_sprite);
    QCOMPARE(copy.logger(), nullptr);
    QCOMPARE(copy.characterName(), QStringLiteral("Guy"));
    QCOMPARE(copy.selectedMovement(), QStringLiteral("Walk"));
    QCOMPARE(copy.currentFrameIdx(), 1);
    QCOMPARE(copy.lastFrameIdx(), 3);
    QVERIFY(copy.name() != m_sprite->name());

    // The copy is changed in pixels, movements and position, then the original is checked for
    // each: red still 0, no Extra, index still 1.
    copy.frame(QStringLiteral("Walk"), 0).fill(QColor(50, 0, 0));
    copy.addMovementFrame(QStringLiteral("Extra"), filledFrame(1, 1, Qt::black));
    copy.nextFrame();
    QCOMPARE(frameToken(m_sprite->frame(QStringLiteral("Walk"), 0)), QStringLiteral("0"));
    QCOMPARE(m_sprite->movementNames(), (QList<QString>{"Walk", "One"}));
    QCOMPARE(m_sprite->currentFrameIdx(), 1);
    // The logger is local and the sprite outlives this function, so the pointer is taken back
    // before the logger is destroyed.
    m_sprite->setLogger(nullptr);
}

// A valid name starts with an ASCII letter or underscore and goes on with ASCII letters, digits,
// underscores, dashes or dots. So ".." already fails on its first character.
void TestSprite::validName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");

    QTest::newRow("letters") << "Guy" << true;
    QTest::newRow("underscore first") << "_walk" << true;
    QTest::newRow("all allowed") << "Walk_Right-2.v1" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("leading digit") << "2Guy" << false;
    QTest::newRow("leading dot") << ".Guy" << false;
    QTest::newRow("leading dash") << "-Guy" << false;
    QTest::newRow("blank") << "Bad Guy" << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("parent folder") << ".." << false;
    QTest::newRow("semicolon") << "a;b" << false;
    QTest::newRow("comma") << "a,b" << false;
    // QChar::isLetter() and isDigit() also accept characters beyond ASCII, so a check built on
    // them would let this row and the next through.
    QTest::newRow("non-ASCII letter") << QString::fromUtf8("\xc3\xa9t\xc3\xa9") << false;
    QTest::newRow("non-ASCII digit") << QString::fromUtf8("a\xd9\xa3") << false;
}

void TestSprite::validName()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(ZrSprite::isValidName(name), valid);
}

#include "tst_sprite.moc"

} // namespace

QTEST_MAIN(TestSprite)
