#include "zrdecoderfileview.h"

#include "zruniquefd.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Zr {

const char* ZrDecoderFileView::empty()
{
    // The new user namespace grants what mounting takes, in there only;
    // the server drops it all again before it forks.
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return "unshare";
    // Made without a name: no folder need exist to mount it on.
    const ZrUniqueFd context(fsopen("tmpfs", FSOPEN_CLOEXEC));
    if (context.get() < 0 || fsconfig(context.get(), FSCONFIG_CMD_CREATE, nullptr, nullptr, 0) != 0)
        return "tmpfs";
    const ZrUniqueFd root(
        fsmount(context.get(), FSMOUNT_CLOEXEC,
                MOUNT_ATTR_RDONLY | MOUNT_ATTR_NOSUID | MOUNT_ATTR_NODEV | MOUNT_ATTR_NOEXEC));
    if (root.get() < 0)
        return "fsmount";
    // Over the old root, then made the root, which stacks the old one on
    // top of it to be detached.
    if (move_mount(root.get(), "", AT_FDCWD, "/", MOVE_MOUNT_F_EMPTY_PATH) != 0)
        return "move_mount";
    if (fchdir(root.get()) != 0 || syscall(SYS_pivot_root, ".", ".") != 0)
        return "pivot_root";
    if (umount2(".", MNT_DETACH) != 0)
        return "umount";
    return chdir("/") == 0 ? nullptr : "chdir";
}

} // namespace Zr
