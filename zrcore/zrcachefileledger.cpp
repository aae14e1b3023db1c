/*
 * Maps file ids to list positions by subtracting the front entry's id, so ids stay valid while
 * finished files leave the front.
 */
#include "zrcachefileledger.h"

namespace Zr {

quint32 ZrCacheFileLedger::add(const QString& path)
{
    File entry;
    entry.path = path;
    m_files.append(entry);
    return m_firstId + quint32(m_files.size() - 1);
}

void ZrCacheFileLedger::removeRecord(quint32 id)
{
    File& entry = file(id);
    --entry.held;
    ++entry.removed;
}

void ZrCacheFileLedger::forget(quint32 id)
{
    File gone;
    gone.forgotten = true;
    file(id) = gone;
    // Forgetting id 2 before id 1 drops nothing; forgetting 1 then drops both and moves m_firstId
    // to 3.
    while (!m_files.isEmpty() && m_files.first().forgotten) {
        m_files.removeFirst();
        ++m_firstId;
    }
}

QList<quint32> ZrCacheFileLedger::ids() const
{
    QList<quint32> result;
    for (qsizetype index = 0; index < m_files.size(); ++index) {
        if (!m_files.at(index).forgotten)
            result.append(m_firstId + quint32(index));
    }
    return result;
}

} // namespace Zr
