#ifndef ZRFOLDERREMOVER_H
#define ZRFOLDERREMOVER_H

#include <QByteArray>

namespace Zr {

// Removes folders through folder handles only. Each level is opened from its
// parent's handle without following a link and checked to be the folder that
// was listed, so a link, or a folder swapped for one at any moment, is
// removed as a link and never followed.
class ZrFolderRemover
{
public:
    // Removes the entry name of the folder open at parentFd, and when it is a
    // folder everything in it: whether nothing of it is left.
    static bool remove(int parentFd, const QByteArray& name);
    // Removes everything inside the folder open at folderFd.
    static bool empty(int folderFd);

private:
    static bool _remove(int parentFd, const char* name, int depth);
    static bool _empty(int folderFd, int depth);
};

} // namespace Zr

#endif
