#ifndef NAMESWAPPER_H
#define NAMESWAPPER_H

#include <QByteArray>
#include <QString>

#include <atomic>
#include <thread>

// Swaps two names in one step (renameat2 with RENAME_EXCHANGE), again and
// again from a thread of its own, until destroyed or until one of them is
// gone: a folder and a link to another folder trade places while the code
// under test works in the folder. Returns once it has swapped often enough
// for that work to meet both states.
class NameSwapper
{
public:
    NameSwapper(const QString& first, const QString& second);
    ~NameSwapper();
    NameSwapper(const NameSwapper&) = delete;
    NameSwapper& operator=(const NameSwapper&) = delete;

    int swaps() const { return m_swaps; }

private:
    const QByteArray m_first;
    const QByteArray m_second;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_swaps{0};
    std::thread m_thread;
};

#endif
