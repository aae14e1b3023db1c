#ifndef ZRGUARDEDPATH_H
#define ZRGUARDEDPATH_H

#include "zrcore_global.h"
#include "zrerror.h"
#include "zruniquefd.h"

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

namespace Zr {

// Walks a path one name at a time from the root or the current folder and
// follows a link only when its owner is this process's user or the owner of
// the folder that holds it, the rule the kernel keeps for shared sticky
// folders, here applied in every folder: another user's link planted in a
// folder they may write leads nowhere. Each folder is opened from the one
// above without following a link, so a name swapped for a link meanwhile is
// refused too.
class ZRCORE_EXPORT ZrGuardedPath
{
public:
    // What to do with a link at the last name.
    enum class LastLink { Keep, Follow };

    // Whether a link whose status is link, held by the folder whose status
    // is folder, may be followed.
    static bool mayFollow(const struct stat& link, const struct stat& folder);

    // The folder that path names, opened O_PATH | O_DIRECTORY; none, with
    // error set to why not.
    static ZrUniqueFd openFolder(const QString& path, ZrError& error);
    // The folder that holds the last name of path, opened as above, with
    // name set to that last name (empty when path ends in '/'). With
    // LastLink::Follow a link there is followed under the same rule, its
    // target need not exist, and name is the target's last name.
    static ZrUniqueFd openParent(const QString& path, LastLink lastLink, QByteArray& name,
                                 ZrError& error);
};

} // namespace Zr

#endif
