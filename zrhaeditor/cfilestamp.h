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
    enum class Change { None, Changed, Unknown };

    CFileStamp() = default;
    // Takes the stamp of the file as it is now.
    explicit CFileStamp(const QString& file);

    const QString& file() const { return m_file; }
    // Changed when the file is there but its kind, size, time or content
    // differ from the stamp; a file that is gone holds nothing to lose.
    // Unknown, with the system's reason, when its content cannot be read to
    // tell (no descriptor free, say). A stamp that could not read the
    // content itself compares the rest.
    Change changeOnDisk(QString& reason) const;

private:
    bool _sameEntryAs(const CFileStamp& other) const;

    QString m_file;
    bool m_exists = false;
    bool m_regular = false;
    qint64 m_size = -1;
    QDateTime m_modified;
    QByteArray m_digest;
    // Why the content of a regular file could not be read: no digest then.
    QString m_readFailure;
};

#endif
