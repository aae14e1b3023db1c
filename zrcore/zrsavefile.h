#ifndef ZRSAVEFILE_H
#define ZRSAVEFILE_H

#include "zrcore_global.h"

#include <QFile>
#include <QString>

namespace Zr {

// Replaces a file whole or not at all: the bytes go to a new file beside it,
// ".<name>.XXXXXX" (the name cut short when that would pass 255 bytes),
// which takes the file's name only on commit(), once it is on disk. Until
// then, and after a failure, the old file stays as it was; a new file not
// committed is removed with this object. ZrSaveFileSet replaces several
// files with them, all or none.
class ZRCORE_EXPORT ZrSaveFile
{
public:
    // What may stand at the name. RegularFileOnly refuses a folder, a pipe,
    // a device or a link to one, and follows a link to a file so the link
    // stays; AnyEntry renames over whatever is there, a link included.
    enum class Existing { RegularFileOnly, AnyEntry };
    // Whether commit() waits for the bytes to reach the disk. Skip is for a
    // file that a crash may lose, as in a cache its owner clears on the next
    // start: one flush a file makes thousands of small files take minutes.
    enum class Sync { ToDisk, Skip };

    explicit ZrSaveFile(const QString& fileName, Existing existing = Existing::RegularFileOnly,
                        Sync sync = Sync::ToDisk);
    ~ZrSaveFile();
    ZrSaveFile(const ZrSaveFile&) = delete;
    ZrSaveFile& operator=(const ZrSaveFile&) = delete;

    // The name the new file replaces: a link's target under RegularFileOnly.
    QString fileName() const { return m_target; }
    QString errorString() const { return m_error; }

    // Makes the new file; false when the policy refuses the name or no file
    // can be made beside it.
    bool open();
    // All of the bytes after those written before, or false.
    bool write(const QByteArray& bytes);
    // Flushes the new file to disk, unless told to skip it, so that a
    // failure shows before any file of a set is renamed.
    bool sync();
    // sync(), then renames the new file into place.
    bool commit();
    void cancel();

    // The new file's descriptor, -1 when none is open, for a writer that
    // lays the file out itself (and seeks back to complete its headers)
    // instead of calling write(); commit() and cancel() work the same.
    int handle() const { return m_file.handle(); }

    // A name filter for the new files of targets that match targetFilter
    // (".<name>.XXXXXX", hidden), for the owner of a folder to clear what a
    // killed process left there. Names cut short to fit are not matched.
    static QString newFileFilter(const QString& targetFilter);

private:
    bool _fail(const QString& error);

    QString m_target;
    QFile m_file;
    QString m_error;
    const Existing m_existing;
    const Sync m_sync;
};

} // namespace Zr

#endif
