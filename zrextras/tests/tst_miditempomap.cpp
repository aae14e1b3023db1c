/*
 * Checks that a tempo map built from a MIDI file turns ticks into the same times as the file
 * itself, down to the last bit of the float. Each data row carries a function that fills an empty
 * file. The test runs it, builds the map from the result and asks both for the time at a fixed set
 * of ticks and at those next to the events.
 */
#include "zrmidifile.h"
#include "zrmiditempomap.h"

#include <QRandomGenerator>
#include <QTest>

#include <cstring>
#include <functional>

namespace {

using Zr::ZrMIDIFile;
using Zr::ZrMIDITempoMap;

using Builder = std::function<void(ZrMIDIFile&)>;

// Compares as integers, since QCOMPARE on floats accepts nearly equal values.
quint32 bitsOf(float value)
{
    quint32 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

class tst_MIDITempoMap : public QObject
{
    Q_OBJECT

private slots:
    void equalsTheFileToTheBit_data();
    void equalsTheFileToTheBit();
};

void tst_MIDITempoMap::equalsTheFileToTheBit_data()
{
    QTest::addColumn<Builder>("build");

    QTest::newRow("no tempo change") << Builder([](ZrMIDIFile&) {});
    QTest::newRow("change at tick 0") << Builder([](ZrMIDIFile& f) {
        f.createTempoEvent(0, 0, 90.0f);
    });
    QTest::newRow("changes at one tick") << Builder([](ZrMIDIFile& f) {
        f.createTempoEvent(0, 480, 90.0f);
        f.createTempoEvent(0, 480, 200.0f);
        f.createTempoEvent(0, 960, 33.3f);
    });
    QTest::newRow("changes of other tracks do not count") << Builder([](ZrMIDIFile& f) {
        f.createTempoEvent(1, 100, 40.0f);
        f.createTempoEvent(0, 200, 140.0f);
        f.createMetaEvent(0, 300, 0x01, "text");
    });
    QTest::newRow("a thousand random changes") << Builder([](ZrMIDIFile& f) {
        // The fixed seed gives the same ticks and tempos on each run, so a failure can be
        // repeated.
        QRandomGenerator random(7);
        for (int i = 0; i < 1000; ++i)
            f.createTempoEvent(0, int(random.bounded(2000000)), float(1.0 + random.bounded(399.0)));
    });
    // The builder runs after the test has set 480, so its 40 is the resolution in force.
    QTest::newRow("frames per second") << Builder([](ZrMIDIFile& f) {
        f.setDivisionType(-25);
        f.setResolution(40);
        f.createTempoEvent(0, 10, 90.0f);
    });
}

// Every tick at, around and between the changes, and beyond both ends.
void tst_MIDITempoMap::equalsTheFileToTheBit()
{
    QFETCH(Builder, build);
    ZrMIDIFile file;
    file.setResolution(480);
    build(file);
    const ZrMIDITempoMap map(file);

    // 2100000 lies past the random changes, whose ticks end at 1999999.
    QList<int> ticks{std::numeric_limits<int>::min(), -1000, -1, 0, 1, 479, 480, 481, 2100000,
                     std::numeric_limits<int>::max()};
    for (const Zr::ZrMIDIEvent* event : file.events()) {
        for (int delta : {-1, 0, 1})
            ticks.append(event->tick() + delta);
    }
    for (const int tick : ticks) {
        // Nine significant digits are enough to tell any two different floats apart in the
        // message.
        QVERIFY2(bitsOf(map.timeFromTick(tick)) == bitsOf(file.timeFromTick(tick)),
                 qPrintable(QStringLiteral("tick %1: %2 against %3")
                                .arg(QString::number(tick),
                                     QString::number(map.timeFromTick(tick), 'g', 9),
                                     QString::number(file.timeFromTick(tick), 'g', 9))));
    }
}

#include "tst_miditempomap.moc"

} // namespace

QTEST_GUILESS_MAIN(tst_MIDITempoMap)
