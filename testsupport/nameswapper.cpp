/*
 * Exchanges two names on a thread until told to stop or an exchange fails, counting the successes.
 */
#include "nameswapper.h"

#include <QFile>

#include <cstdio>
#include <fcntl.h>

// m_thread is declared last, so the names and atomics it uses are initialized before it starts.
NameSwapper::NameSwapper(const QString& first, const QString& second)
    : m_first(QFile::encodeName(first))
    , m_second(QFile::encodeName(second))
    , m_thread([this] {
        while (!m_stop
               && ::renameat2(AT_FDCWD, m_first.constData(), AT_FDCWD, m_second.constData(),
                              RENAME_EXCHANGE)
                      == 0)
            ++m_swaps;
    })
{
    while (m_swaps < 100 && !m_stop)
        std::this_thread::yield();
}

NameSwapper::~NameSwapper()
{
    m_stop = true;
    m_thread.join();
}
