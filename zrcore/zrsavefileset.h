#ifndef ZRSAVEFILESET_H
#define ZRSAVEFILESET_H

#include "zrcore_global.h"
#include "zrerror.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace Zr {

// Replaces several files together: commit() checks every target and writes
// every new file aside before it renames any into place, so a refused name,
// a full disk or a size limit leaves each old file as it was.
class ZRCORE_EXPORT ZrSaveFileSet
{
public:
    static constexpr const char* defaultOpenFailure = "Couldn't open file: '%1' for write! %2";

    // failure is what the owner has to say when this file fails, handed
    // back by failure(); openFailure names the file (%1) and the reason (%2)
    // when no new file can be made beside it. A name given twice takes the
    // later bytes.
    void add(const QString& fileName, const QByteArray& bytes, const QString& failure = QString(),
             const char* openFailure = defaultOpenFailure);
    // The same for the entry name of the folder open at folderFd, as
    // ZrSaveFile takes it: the handle must stay open until commit() returns,
    // and the texts name the entry.
    void add(int folderFd, const QString& name, const QByteArray& bytes,
             const QString& failure = QString(), const char* openFailure = defaultOpenFailure);
    bool isEmpty() const { return m_entries.empty(); }

    // Writes the files and empties the set. Only a rename that fails after
    // all were written, which a full disk or a size limit cannot cause,
    // leaves the files renamed before it replaced.
    bool commit();

    // After a failed commit: the file that failed, the owner's text for it
    // and the reason, naming the file.
    QString failedFile() const { return m_failedFile; }
    QString failure() const { return m_failure; }
    const ZrError& error() const { return m_error; }
    QString errorString() const { return m_error.message(); }

private:
    struct Entry
    {
        // -1 for a file by path.
        int folder;
        QString fileName;
        QByteArray bytes;
        QString failure;
        const char* openFailure;
    };

    bool _fail(const Entry& entry, const ZrError& error);

    std::vector<Entry> m_entries;
    QString m_failedFile;
    QString m_failure;
    ZrError m_error;
};

} // namespace Zr

#endif
