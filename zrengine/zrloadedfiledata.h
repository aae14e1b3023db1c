#ifndef ZRLOADEDFILEDATA_H
#define ZRLOADEDFILEDATA_H

#include "zrfileloader.h"

#include <QString>

namespace Zr {

// The object the global file loader holds for a file, or null when it holds
// none or the file was first queued as another type: the loader keys its
// files by path alone, so one image may be queued by items of different types.
template<typename Data>
const Data* loadedFileData(const QString& file, const QString& type, bool wait)
{
    ZrFileLoader* loader = ZrFileLoader::globalInstance();
    void* data = loader->fileData(file, wait);
    if (!data || loader->fileItem(file).fileType.compare(type, Qt::CaseInsensitive) != 0)
        return nullptr;
    return static_cast<const Data*>(data);
}

} // namespace Zr

#endif
