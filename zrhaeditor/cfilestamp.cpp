#include "cfilestamp.h"

#include "zrutils.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

CFileStamp::CFileStamp(const QString& file)
    : m_file(file)
{
    const QFileInfo info(file);
    m_exists = info.exists();
    if (!m_exists)
        return;
    m_size = info.size();
    m_modified = info.lastModified();
    // Only a regular file is read, in pieces; anything else keeps an empty
    // digest.
    if (!Zr::ZrUtils::checkRegularFile(file))
        return;
    QFile content(file);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (content.open(QIODevice::ReadOnly) && hash.addData(&content))
        m_digest = hash.result();
}

bool CFileStamp::changedOnDisk() const
{
    const CFileStamp now(m_file);
    return now.m_exists && !_sameAs(now);
}

bool CFileStamp::_sameAs(const CFileStamp& other) const
{
    return m_exists == other.m_exists && m_size == other.m_size
        && m_modified == other.m_modified && m_digest == other.m_digest;
}
