#include "zrmidievent.h"

#include <QtTest>

class tst_MIDIEvent : public QObject
{
    Q_OBJECT
private slots:
    void newEventIsUnset();
};

void tst_MIDIEvent::newEventIsUnset()
{
    const Zr::ZrMIDIEvent event;
    QCOMPARE(event.type(), -1);
}

QTEST_GUILESS_MAIN(tst_MIDIEvent)
#include "tst_midievent.moc"
