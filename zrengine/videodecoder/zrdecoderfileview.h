#ifndef ZRDECODERFILEVIEW_H
#define ZRDECODERFILEVIEW_H

namespace Zr {

// The server's view of the file system, which its decoders inherit. A
// filter cannot read the name that a call looks up, and the kernel
// resolves one even for a stat of a descriptor: so the server leaves
// every name behind as it starts, in user and mount namespaces of its own
// whose root is an empty read-only file system, the old tree detached.
// Looking up any name then finds nothing, and the process is no one's
// root there; descriptors it holds work as before.
class ZrDecoderFileView
{
public:
    ZrDecoderFileView() = delete;

    // Before anything is forked; nothing can be looked up by name after.
    // None when done, else the step that failed, errno saying why.
    static const char* empty();
};

} // namespace Zr

#endif
