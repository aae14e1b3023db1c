#ifndef CFILESTAMP_H
#define CFILESTAMP_H

#include <QByteArray>
#include <QDateTime>
#include <QString>

// A file as it was on disk when the editor read or wrote it: its size,
// modification time and content digest, to tell whether another program
// has written it since.
class CFileStamp
{
public:
    CFileStamp() = default;
    // Takes the stamp of the file as it is now.
    explicit CFileStamp(const QString& file);

    const QString& file() const { return m_file; }
    // True when the file is there but its size, time or content differ
    // from the stamp; a file that is gone holds nothing to lose.
    bool changedOnDisk() const;

private:
    bool _sameAs(const CFileStamp& other) const;

    QString m_file;
    bool m_exists = false;
    qint64 m_size = -1;
    QDateTime m_modified;
    QByteArray m_digest;
};

#endif
