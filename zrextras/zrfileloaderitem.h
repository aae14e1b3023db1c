#ifndef ZRFILELOADERITEM_H
#define ZRFILELOADERITEM_H

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QVariant>

namespace Zr {

enum ZrFileLoaderState : int {
    FileRegistered = 0,
    // Only ever answered by a state query; never stored in an item.
    FileNotInStorage = 1,
    FileLoading = 2,
    FileLoaded = 3,
    FileLoadError = 4
};

// Builds a file's object from its bytes on a worker thread: a new object into
// data on success, a message into error on failure.
typedef void (*ZrFileLoaderFunc)(const QString& filePath, const QByteArray& content,
                                 const QMap<QString, QVariant>& params, void*& data,
                                 QString& error);
// Destroys an object built by the loader function of the same type.
typedef void (*ZrFileReleaserFunc)(void*& data);

// One file of the loader, handed out as a copy by the queries.
struct ZrFileLoaderItem
{
    QString filePath;
    QMap<QString, QVariant> params;
    QString fileType;
    ZrFileLoaderFunc loader = nullptr;
    ZrFileReleaserFunc releaser = nullptr;
    QDateTime registeredTime = QDateTime::currentDateTime();
    QDateTime dataStoredTime;
    QDateTime stateChangedTime;
    QDateTime lastAccessTime;
    int accessCount = 0;
    ZrFileLoaderState state = FileRegistered;
    QString errorText;
    void* data = nullptr;
};

} // namespace Zr

#endif
