#ifndef ZRNAMECOUNTERS_H
#define ZRNAMECOUNTERS_H

#include <QHash>
#include <QString>

#include <functional>
#include <set>

namespace Zr {

// The counters of the names the registry has handed out, per base name, so
// that a taken name finds its first free counter without trying every one
// before it. Not locked: the registry's lock guards it.
class ZrNameCounters
{
public:
    // Base followed by the counter in at least five digits.
    static QString nameOf(const QString& base, qint64 counter);

    // The least counter from 1 on whose name isTaken denies; the caller
    // registers that name before the next call.
    qint64 firstFree(const QString& base, const std::function<bool(const QString&)>& isTaken);
    // The name has left the registry: whatever counter it may have held
    // becomes a candidate again.
    void released(const QString& name);

private:
    // Every free counter below next is in freed; freed may also hold counters
    // taken since by a name asked for in full, which firstFree skips.
    struct Family
    {
        qint64 next = 1;
        std::set<qint64> freed;
    };

    QHash<QString, Family> m_families;
};

} // namespace Zr

#endif
