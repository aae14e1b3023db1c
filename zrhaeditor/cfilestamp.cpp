/*
 * Records a file's existence, kind, size, time and SHA-256 digest, and later stamps the same path
 * again to compare the two. The digests decide only when everything else matches.
 */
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
    // Only a regular file is read, in pieces; anything else has no digest.
    m_regular = Zr::ZrUtils::checkRegularFile(file);
    if (!m_regular)
        return;
    QFile content(file);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (content.open(QIODevice::ReadOnly) && hash.addData(&content))
        m_digest = hash.result();
    else
        m_readFailure = content.errorString();
}

CFileStamp::Change CFileStamp::changeOnDisk(QString& reason) const
{
    const CFileStamp now(m_file);
    if (!now.m_exists)
        return Change::None;
    // Also catches a file that was missing when the stamp was taken and exists now.
    if (!_sameEntryAs(now))
        return Change::Changed;
    // Comes after the comparison above, so a visible change is reported even when the content
    // cannot be read.
    if (!now.m_readFailure.isEmpty()) {
        reason = now.m_readFailure;
        return Change::Unknown;
    }
    if (!m_readFailure.isEmpty())
        return Change::None;
    // For anything but a regular file both digests are empty and thus equal.
    return m_digest == now.m_digest ? Change::None : Change::Changed;
}

bool CFileStamp::_sameEntryAs(const CFileStamp& other) const
{
    return m_exists == other.m_exists && m_regular == other.m_regular && m_size == other.m_size
        && m_modified == other.m_modified;
}
