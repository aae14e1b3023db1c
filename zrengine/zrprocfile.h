#ifndef ZRPROCFILE_H
#define ZRPROCFILE_H

#include "zruniquefd.h"

#include <QtGlobal>

#include <sys/types.h>

namespace Zr {

// A file of /proc/<pid>, opened once and read again from its start
// through the descriptor kept for it: no allocation, and a process that is
// gone is never mistaken for a later one of its number. Without the
// descriptor (the table is full) it is read by name.
class ZrProcFile
{
public:
    // The file's name in the process's folder, such as "stat".
    explicit ZrProcFile(const char* name);

    // That process's file from now on, none for a pid of 0 or below.
    void open(pid_t pid);
    // Up to size bytes from its start; -1 when it cannot be read.
    qint64 read(char* data, qint64 size) const;

private:
    const char* const m_name;
    pid_t m_pid = -1;
    ZrUniqueFd m_fd;
};

} // namespace Zr

#endif
