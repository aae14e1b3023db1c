#ifndef ZRFOLDERREMOVER_H
#define ZRFOLDERREMOVER_H

#include "zruniquefd.h"

#include <QByteArray>
#include <QByteArrayList>

#include <vector>

#include <sys/types.h>

namespace Zr {

// Removes folders through folder handles only. Each level is opened from its
// parent's handle without following a link and checked to be the folder that
// was listed, so a link, or a folder swapped for one at any moment, is
// removed as a link and never followed. No handle is held while a folder
// below is removed: each level is walked down to again from the top, so the
// handles stay few however deep the folders go: two at most at a time.
class ZrFolderRemover
{
public:
    // Removes everything inside the folder open at folderFd but the entries
    // named in keep, which stay in it.
    static bool empty(int folderFd, const QByteArrayList& keep);

private:
    // A folder below the one being emptied, as it was listed.
    struct Level
    {
        QByteArray name;
        dev_t device;
        ino_t inode;
    };
    enum class Outcome { Removed, Changed, Failed };

    static Outcome _empty(int topFd, std::vector<Level>& path, const QByteArrayList& keep);
    static ZrUniqueFd _open(int topFd, const std::vector<Level>& path, size_t depth, int flags,
                            bool& changed);
};

} // namespace Zr

#endif
