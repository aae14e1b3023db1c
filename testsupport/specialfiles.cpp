/*
 * Creates, in a given folder, entries that are not regular files, and pairs each path with a
 * label.
 */
#include "specialfiles.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

QList<QPair<QString, QString>> makeSpecialFiles(const QString& folder, const QString& baseName)
{
    const QDir dir(folder);
    const QString fifo = dir.filePath(QStringLiteral("fifo_") + baseName);
    const QString zero = dir.filePath(QStringLiteral("zero_") + baseName);
    const QString subfolder = dir.filePath(QStringLiteral("folder_") + baseName);
    // mkfifo() and link() fail on a name that exists, so a second call with the same folder and
    // base name returns an empty list.
    if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0
        || !QFile::link(QStringLiteral("/dev/zero"), zero) || !dir.mkpath(subfolder))
        return {};
    return {{QStringLiteral("fifo"), fifo},
            {QStringLiteral("link to /dev/zero"), zero},
            {QStringLiteral("/dev/urandom"), QStringLiteral("/dev/urandom")},
            {QStringLiteral("folder"), subfolder}};
}
