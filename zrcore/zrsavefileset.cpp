/*
 * Saves a batch of queued files in phases, so that most failures come before any old file is
 * replaced. Both add() overloads only queue an entry. commit() then opens a ZrSaveFile for each,
 * writes and flushes them, and only after that renames them, in the order they were added. A
 * failure in any phase ends in _fail(), which keeps that entry's name, text and error for the
 * accessors.
 */
#include "zrsavefileset.h"

#include "zrsavefile.h"

#include <memory>

namespace Zr {

void ZrSaveFileSet::add(const QString& fileName, const QByteArray& bytes, const QString& failure,
                        const char* openFailure)
{
    // The openFailure pointer is kept, not its text, so the string must live until commit() has
    // run.
    m_entries.push_back({-1, fileName, bytes, failure, openFailure});
}

void ZrSaveFileSet::add(int folderFd, const QString& name, const QByteArray& bytes,
                        const QString& failure, const char* openFailure)
{
    // folderFd must be 0 or more, because commit() takes an entry with a negative folder as a
    // path.
    m_entries.push_back({folderFd, name, bytes, failure, openFailure});
}

bool ZrSaveFileSet::commit()
{
    m_failedFile.clear();
    m_failure.clear();
    m_error = ZrError();
    // Taking the entries out first leaves the set empty however commit() ends, so a failed batch
    // is not tried again by the next call.
    const std::vector<Entry> entries = std::move(m_entries);
    m_entries.clear();

    // A pipe or a device at a name is refused before anything is written:
    // ZrSaveFile never opens what stands at a name, but replacing one would
    // take a name its owner did not mean for a file.
    std::vector<std::unique_ptr<ZrSaveFile>> files;
    // files[i] belongs to entries[i] in the loops below. Returning early destroys the vector, and
    // each ZrSaveFile not yet committed removes its new file.
    for (const Entry& entry : entries) {
        files.push_back(entry.folder >= 0 ? std::make_unique<ZrSaveFile>(entry.folder, entry.fileName)
                                          : std::make_unique<ZrSaveFile>(entry.fileName));
        ZrSaveFile& file = *files.back();
        if (file.open())
            continue;
        const QString pattern = file.refusedExisting() ? QStringLiteral("Couldn't open file: '%1'! %2")
                                                       : QString::fromLatin1(entry.openFailure);
        return _fail(entry, file.error().reworded(pattern.arg(entry.fileName, file.error().message())));
    }
    const auto writeFailure = [](const Entry& entry, const ZrSaveFile& file) {
        return file.error().reworded(
                QStringLiteral("Error in write file: '%1'! %2").arg(entry.fileName, file.error().message()));
    };
    for (size_t i = 0; i < files.size(); ++i) {
        if (!files[i]->write(entries[i].bytes) || !files[i]->sync())
            return _fail(entries[i], writeFailure(entries[i], *files[i]));
    }
    // Going in the order of adding is what lets the later bytes win when a name was given twice.
    for (size_t i = 0; i < files.size(); ++i) {
        if (!files[i]->commit())
            return _fail(entries[i], writeFailure(entries[i], *files[i]));
    }
    return true;
}

bool ZrSaveFileSet::_fail(const Entry& entry, const ZrError& error)
{
    m_failedFile = entry.fileName;
    m_failure = entry.failure;
    m_error = error;
    return false;
}

} // namespace Zr
