#include "zrnamecounters.h"

namespace Zr {

namespace {

constexpr int kCounterDigits = 5;
// Longer digit runs cannot come from a counter that fits 64 bits.
constexpr int kMaxCounterDigits = 18;

} // namespace

QString ZrNameCounters::nameOf(const QString& base, qint64 counter)
{
    return base + QStringLiteral("%1").arg(counter, kCounterDigits, 10, QLatin1Char('0'));
}

qint64 ZrNameCounters::firstFree(const QString& base,
                                 const std::function<bool(const QString&)>& isTaken)
{
    Family& family = m_families[base];
    while (!family.freed.empty()) {
        const qint64 counter = *family.freed.begin();
        family.freed.erase(family.freed.begin());
        if (!isTaken(nameOf(base, counter)))
            return counter;
    }
    while (isTaken(nameOf(base, family.next)))
        ++family.next;
    return family.next++;
}

// "A123456" may be A with 123456 or A1 with 23456: every reading that the
// counter's format allows is released. Five digits may start with 0, more may not.
void ZrNameCounters::released(const QString& name)
{
    qsizetype digits = 0;
    while (digits < name.size() && name.at(name.size() - 1 - digits).isDigit()
           && name.at(name.size() - 1 - digits).unicode() < 128)
        ++digits;
    for (qsizetype length = kCounterDigits; length <= std::min<qsizetype>(digits, kMaxCounterDigits);
         ++length) {
        const QStringView suffix = QStringView(name).right(length);
        if (length > kCounterDigits && suffix.front() == QLatin1Char('0'))
            continue;
        const qint64 counter = suffix.toLongLong();
        const auto family = m_families.find(name.left(name.size() - length));
        if (counter >= 1 && family != m_families.end() && counter < family->next)
            family->freed.insert(counter);
    }
}

} // namespace Zr
