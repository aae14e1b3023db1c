#ifndef ZRFILELOADERWORKER_H
#define ZRFILELOADERWORKER_H

#include "zrerror.h"
#include "zrextras_global.h"

#include <QRunnable>
#include <QString>

namespace Zr {

class ZrFileLoader;
struct ZrFileLoaderItem;

// Loads one file on the loader's pool: bytes from the file stores, the
// type's loader function, then the object into the loader. The pool deletes
// it once it ran or failed.
class ZREXTRAS_EXPORT ZrFileLoaderWorker : public QRunnable
{
public:
    ZrFileLoaderWorker(ZrFileLoader* loader, ZrFileLoaderItem* item);

    static const QString className() { return QStringLiteral("ZrFileLoaderWorker"); }

    void run() override;
    ~ZrFileLoaderWorker() override;

    // Ends the file as failed with the reason, without loading it.
    void fail(const QString& reason);

private:
    // False with error set when the file was not loaded.
    bool _load(ZrError& error);

    ZrFileLoader* m_loader;
    ZrFileLoaderItem* m_item;
};

} // namespace Zr

#endif
