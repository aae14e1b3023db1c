#include "zrcachefilename.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

namespace Zr {

namespace {

constexpr int sequenceDigits = 20;

// Local time through one loaded zone: converting to Qt::LocalTime looks at
// the system's zone file again for every name.
QString cacheNameStamp(quint64 time)
{
    static const QTimeZone local = QTimeZone::systemTimeZone();
    return QDateTime::fromMSecsSinceEpoch(qint64(time), local).toString(QStringLiteral("yyyyMMddhhmmsszzz"));
}

const QRegularExpression& numberedCacheName()
{
    static const QRegularExpression pattern(QStringLiteral("\\A(\\d{20})_\\d{17}_\\d{17}\\.cache\\z"));
    return pattern;
}

const QRegularExpression& earlierCacheName()
{
    static const QRegularExpression pattern(QStringLiteral("\\A(\\d{17}_\\d{17}_)(\\d{3,19})\\.cache\\z"));
    return pattern;
}

const QRegularExpression& rewriteLeftover()
{
    static const QRegularExpression pattern(QStringLiteral("\\A\\.?(.+)\\.[A-Za-z0-9]{6}\\z"));
    return pattern;
}

} // namespace

QString ZrCacheFileName::make(quint64 sequence, quint64 firstTime, quint64 lastTime)
{
    return QStringLiteral("%1_%2_%3.cache")
            .arg(sequence, sequenceDigits, 10, QLatin1Char('0'))
            .arg(cacheNameStamp(firstTime), cacheNameStamp(lastTime));
}

QString ZrCacheFileName::renumbered(const QString& name, quint64 sequence)
{
    const QString number = QStringLiteral("%1").arg(sequence, sequenceDigits, 10, QLatin1Char('0'));
    if (sequenceOf(name) != noSequence)
        return number + name.mid(sequenceDigits);
    const QRegularExpressionMatch match = earlierCacheName().match(name);
    if (match.hasMatch())
        return QStringLiteral("%1_%2.cache").arg(number, match.capturedView(1).chopped(1));
    const quint64 now = quint64(QDateTime::currentMSecsSinceEpoch());
    return make(sequence, now, now);
}

quint64 ZrCacheFileName::sequenceOf(const QString& name)
{
    const QRegularExpressionMatch match = numberedCacheName().match(name);
    return match.hasMatch() ? match.capturedView(1).toULongLong() : noSequence;
}

ZrCacheFileName::Order ZrCacheFileName::orderOf(const QString& name)
{
    const quint64 sequence = sequenceOf(name);
    if (sequence != noSequence)
        return Order{true, QString(), sequence, name};
    // Counters past 999 have more digits: compared as numbers they keep
    // the order they were given in.
    const QRegularExpressionMatch match = earlierCacheName().match(name);
    if (match.hasMatch())
        return Order{false, match.captured(1), match.capturedView(2).toULongLong(), name};
    return Order{false, name, 0, name};
}

bool ZrCacheFileName::isQueueName(const QString& name)
{
    return numberedCacheName().match(name).hasMatch() || earlierCacheName().match(name).hasMatch();
}

bool ZrCacheFileName::isLeftoverOf(const QString& leftover, bool (*isOwnName)(const QString&))
{
    const QRegularExpressionMatch match = rewriteLeftover().match(leftover);
    if (!match.hasMatch())
        return false;
    return isOwnName(match.captured(1));
}

} // namespace Zr
