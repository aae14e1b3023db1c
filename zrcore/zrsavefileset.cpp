#include "zrsavefileset.h"

#include "zrsavefile.h"

#include <QFileInfo>

#include <memory>

namespace Zr {

void ZrSaveFileSet::add(const QString& fileName, const QByteArray& bytes, const QString& failure,
                        const char* openFailure)
{
    m_entries.push_back({fileName, bytes, failure, openFailure});
}

bool ZrSaveFileSet::commit()
{
    m_failedFile.clear();
    m_failure.clear();
    m_error.clear();
    const std::vector<Entry> entries = std::move(m_entries);
    m_entries.clear();

    // A pipe or a device at a name is refused before anything is written:
    // an open to write could block, or write where no file is.
    std::vector<std::unique_ptr<ZrSaveFile>> files;
    for (const Entry& entry : entries) {
        const QFileInfo info(entry.fileName);
        if (info.exists() && !info.isFile())
            return _fail(entry, QStringLiteral("Couldn't open file: '%1'! It is not a regular file.")
                                        .arg(entry.fileName));
        files.push_back(std::make_unique<ZrSaveFile>(entry.fileName));
        if (!files.back()->open())
            return _fail(entry, QString::fromLatin1(entry.openFailure)
                                        .arg(entry.fileName, files.back()->errorString()));
    }
    const auto writeFailure = [](const Entry& entry, const ZrSaveFile& file) {
        return QStringLiteral("Error in write file: '%1'! %2").arg(entry.fileName, file.errorString());
    };
    for (size_t i = 0; i < files.size(); ++i) {
        if (!files[i]->write(entries[i].bytes) || !files[i]->sync())
            return _fail(entries[i], writeFailure(entries[i], *files[i]));
    }
    for (size_t i = 0; i < files.size(); ++i) {
        if (!files[i]->commit())
            return _fail(entries[i], writeFailure(entries[i], *files[i]));
    }
    return true;
}

bool ZrSaveFileSet::_fail(const Entry& entry, const QString& error)
{
    m_failedFile = entry.fileName;
    m_failure = entry.failure;
    m_error = error;
    return false;
}

} // namespace Zr
