// Reads files out of a zip archive through the process-wide file stores.
//   zipstore assets.zip hello.txt images/logo.png
// prints, for each entry, its key in the stores, its size and its MD5 sum.

#include <ZrExtras/zrfilestorages.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    QTextStream out(stdout);
    if (arguments.isEmpty()) {
        out << "Usage: zipstore <archive> <entry>...\n";
        return 2;
    }

    // globalInstace, spelt so.
    Zr::ZrFileStorages* stores = Zr::ZrFileStorages::globalInstace();
    // The entries appear under the folder "assets" of the current folder.
    // Neither flag set: each entry is read when it is asked for. toMemory
    // would read every entry into memory now, toFile copy every one into a
    // folder of the store's own under the extraction folder given.
    if (!stores->addArchive("assets", arguments.first(), QDir::tempPath(),
                            false, false)) {
        out << "No store: " << stores->lastErrorStr() << "\n";
        return 1;
    }

    for (const QString& entry : arguments.mid(1)) {
        // The path becomes the stored key: an absolute path.
        QString path = "assets/" + entry;
        const QByteArray bytes = stores->content(path);
        if (bytes.isEmpty()) {
            out << path << ": nothing read. " << stores->lastErrorStr() << "\n";
            continue;
        }
        out << path << ": " << bytes.size() << " bytes, MD5 "
            << QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex() << "\n";
    }
    return 0;
}
