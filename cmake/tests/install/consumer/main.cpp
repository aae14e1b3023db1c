// Uses an installed ZrCore and ZrEngine: an object of the project's kind, and
// the engine's video decoder, which the engine finds in the prefix. A header
// is reached by its name alone or under its library's folder.

#include "zravframesource.h"
#include <ZrCore/zrobject.h>

#include <QByteArray>
#include <QCoreApplication>

#include <cstdio>

namespace {

class Counter : public Zr::ZrObject
{
public:
    Counter() : Zr::ZrObject(QStringLiteral("counter")) {}

    bool add(int value)
    {
        if (value < 0) {
            _setLastError(QStringLiteral("Negative value: %1!").arg(value), ZR_SOURCE_POS);
            return false;
        }
        m_total += value;
        return true;
    }

private:
    int m_total = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    Counter counter;
    if (!counter.add(2) || counter.add(-1)
        || counter.lastErrorStr() != QStringLiteral("Negative value: -1!")) {
        std::fprintf(stderr, "ZrObject: unexpected last error '%s'\n",
                     qPrintable(counter.lastErrorStr()));
        return 1;
    }
    // Bytes that are no video: only the decoder program can tell.
    Zr::ZrAvFrameSource source;
    const QString error = source.open(QByteArray(4096, 'x'));
    std::printf("Decoder's answer: %s\n", qPrintable(error));
    if (error.isEmpty() || error.contains(QStringLiteral("Couldn't start")))
        return 1;
    return 0;
}
