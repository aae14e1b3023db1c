/*
 * Lets the first messages of a source place through and counts the rest, until takeLeftOut turns
 * the surplus into one summary per place and starts again from zero.
 */
#include "crepeatedlog.h"

bool CRepeatedLog::admit(const QString& message, QtMsgType type, const QString& sourceFile,
                         int line, const QString& function)
{
    Place& place = m_places[qMakePair(sourceFile, line)];
    // The 20th message still passes; the 21st is refused but counted.
    if (++place.count > passedPerPlace)
        return false;
    place.type = type;
    place.function = function;
    place.lastPassed = message;
    return true;
}

QList<CRepeatedLog::LeftOut> CRepeatedLog::takeLeftOut()
{
    QList<LeftOut> leftOut;
    for (auto it = m_places.cbegin(); it != m_places.cend(); ++it) {
        const Place& place = it.value();
        if (place.count <= passedPerPlace)
            continue;
        // Both values go into one arg call, so a "%1" inside the message stays as it is.
        leftOut.append({QStringLiteral("Left out %1 more messages like: %2")
                            .arg(QString::number(place.count - passedPerPlace), place.lastPassed),
                        place.type, it.key().first, it.key().second, place.function});
    }
    m_places.clear();
    return leftOut;
}
