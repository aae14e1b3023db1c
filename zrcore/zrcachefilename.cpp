#include "zrcachefilename.h"

#include "zrforklocks.h"
#include "zrmadeonce.h"
#include "zruniquefd.h"

#include <QDateTime>
#include <QMutex>
#include <QRegularExpression>
#include <QTimeZone>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace Zr {

namespace {

constexpr int sequenceDigits = 20;

// Whether a descriptor is free now for a file to be opened.
bool descriptorFree()
{
    return ZrUniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC)).isValid();
}

// Written from the date's and the time's numbers: Qt's formatting takes its
// calendar from a static that the exit handlers destroy, and the end names
// files after that when the process ends on a thread other than main.
QString cacheNameStamp(quint64 time, const QTimeZone& zone)
{
    const QDateTime stamp = QDateTime::fromMSecsSinceEpoch(qint64(time), zone);
    const QDate date = stamp.date();
    const QTime clock = stamp.time();
    char text[48];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%03d", date.year(), date.month(), date.day(),
                  clock.hour(), clock.minute(), clock.second(), clock.msec());
    return QString::fromLatin1(text);
}

// The local time zone, loaded once: converting to Qt::LocalTime looks at
// the system's zone file again for every name. Qt keeps a zone it failed to
// load for the life of the process, so it is asked only while a descriptor
// is free for the zone's file, and again at each name until it gives one.
// Qt converts under locks of its own: stamped under this lock, which a fork
// takes, so that none of a forked child's parent's threads held them.
class LocalZone
{
public:
    LocalZone() { ZrForkLocks::add(m_locker); }

    // The first and the last time's stamps, in UTC while the zone cannot be
    // loaded.
    QString stamps(quint64 firstTime, quint64 lastTime, bool& inUtc)
    {
        const QMutexLocker locker(&m_locker);
        if (!m_zone.isValid() && descriptorFree())
            m_zone = QTimeZone::systemTimeZone();
        inUtc = !m_zone.isValid();
        const QTimeZone zone = inUtc ? QTimeZone::utc() : m_zone;
        return cacheNameStamp(firstTime, zone) + QLatin1Char('_') + cacheNameStamp(lastTime, zone);
    }

private:
    QMutex m_locker;
    QTimeZone m_zone;
};

// The statics here are never destroyed: a queue may name its files while
// static storage goes.
const QRegularExpression& numberedCacheName()
{
    static ZrMadeOnce<const QRegularExpression> made;
    return made.get([] { return new QRegularExpression(QStringLiteral("\\A(\\d{20})_\\d{17}_\\d{17}\\.cache\\z")); });
}

const QRegularExpression& earlierCacheName()
{
    static ZrMadeOnce<const QRegularExpression> made;
    return made.get([] { return new QRegularExpression(QStringLiteral("\\A(\\d{17}_\\d{17}_)(\\d{3,19})\\.cache\\z")); });
}

const QRegularExpression& rewriteLeftover()
{
    static ZrMadeOnce<const QRegularExpression> made;
    return made.get([] { return new QRegularExpression(QStringLiteral("\\A\\.?(.+)\\.[A-Za-z0-9]{6}\\z")); });
}

} // namespace

QString ZrCacheFileName::make(quint64 sequence, quint64 firstTime, quint64 lastTime, bool* inUtc)
{
    static ZrMadeOnce<LocalZone> local;
    bool stampedInUtc = false;
    const QString stamps = local.get().stamps(firstTime, lastTime, stampedInUtc);
    if (inUtc)
        *inUtc = stampedInUtc;
    return QStringLiteral("%1_%2.cache").arg(sequence, sequenceDigits, 10, QLatin1Char('0')).arg(stamps);
}

QString ZrCacheFileName::renumbered(const QString& name, quint64 sequence, bool* inUtc)
{
    if (inUtc)
        *inUtc = false;
    const QString number = QStringLiteral("%1").arg(sequence, sequenceDigits, 10, QLatin1Char('0'));
    if (sequenceOf(name) != noSequence)
        return number + name.mid(sequenceDigits);
    const QRegularExpressionMatch match = earlierCacheName().match(name);
    if (match.hasMatch())
        return QStringLiteral("%1_%2.cache").arg(number, match.capturedView(1).chopped(1));
    const quint64 now = quint64(QDateTime::currentMSecsSinceEpoch());
    return make(sequence, now, now, inUtc);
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
