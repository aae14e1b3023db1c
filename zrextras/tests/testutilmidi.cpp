#include "testutilmidi.h"

#include "zrmidievent.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>
#include <QtTest>

namespace MidiTest {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

QByteArray chunk(const QByteArray& id, const QByteArray& body)
{
    char length[4];
    qToBigEndian<quint32>(quint32(body.size()), length);
    return id + QByteArray(length, 4) + body;
}

QByteArray smf(int format, const QByteArray& division, const QList<QByteArray>& trackBodies)
{
    char header[4];
    qToBigEndian<quint16>(quint16(format), header);
    qToBigEndian<quint16>(quint16(trackBodies.size()), header + 2);
    QByteArray file = chunk("MThd", QByteArray(header, 4) + division);
    for (const QByteArray& body : trackBodies)
        file += chunk("MTrk", body);
    return file;
}

QString writeFile(const QString& name, const QByteArray& bytes)
{
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("Couldn't write test file %s", qPrintable(name));
    return name;
}

QString describe(const Zr::ZrMIDIEvent& event)
{
    const QString head = QStringLiteral("%1 %2 ").arg(event.track()).arg(event.tick());
    switch (event.type()) {
    case Zr::NoteOn:
        return head + QStringLiteral("on %1 %2 %3").arg(event.channel()).arg(event.note()).arg(event.velocity());
    case Zr::NoteOff:
        return head + QStringLiteral("off %1 %2 %3").arg(event.channel()).arg(event.note()).arg(event.velocity());
    case Zr::KeyPressure:
        return head + QStringLiteral("key %1 %2 %3").arg(event.channel()).arg(event.note()).arg(event.amount());
    case Zr::ChannelPressure:
        return head + QStringLiteral("pressure %1 %2").arg(event.channel()).arg(event.amount());
    case Zr::ControlChange:
        return head + QStringLiteral("control %1 %2 %3").arg(event.channel()).arg(event.number()).arg(event.value());
    case Zr::ProgramChange:
        return head + QStringLiteral("program %1 %2").arg(event.channel()).arg(event.number());
    case Zr::PitchWheel:
        return head + QStringLiteral("pitch %1 %2").arg(event.channel()).arg(event.value());
    case Zr::Meta:
        return head + QStringLiteral("meta %1 %2").arg(event.number()).arg(QString::fromLatin1(event.data().toHex(' ')));
    case Zr::SysEx:
        return head + QStringLiteral("sysex %1").arg(QString::fromLatin1(event.data().toHex(' ')));
    default:
        return head + QStringLiteral("unset");
    }
}

QStringList describe(const QList<Zr::ZrMIDIEvent*>& events)
{
    QStringList lines;
    for (const Zr::ZrMIDIEvent* event : events)
        lines.append(describe(*event));
    return lines;
}

QString program(const QString& name)
{
    return QStandardPaths::findExecutable(name);
}

QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

} // namespace MidiTest
