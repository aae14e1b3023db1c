#include "zrprocessstallwatch.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <unistd.h>

namespace Zr {

namespace {
namespace ZR_FILE_ID {

// A process that runs gets this many times its bound in wall-clock time:
// a machine that leaves it less than a sixth of a core fails it.
const int starvedFactor = 6;

// Fields of /proc/<pid>/stat after the name: state, then utime and stime
// as the 12th and 13th.
const int utimeField = 11;
const int stimeField = 12;

} // namespace ZR_FILE_ID
} // namespace

ZrProcessStallWatch::ZrProcessStallWatch(int boundMs) : m_boundMs(boundMs) {}

void ZrProcessStallWatch::watch(pid_t pid)
{
    m_pid = pid;
    beginRequest();
    beginStep();
}

void ZrProcessStallWatch::beginRequest()
{
    m_idleMs = 0;
}

void ZrProcessStallWatch::beginStep()
{
    char state = 0;
    if (!sample(m_pid, state, m_stepCpuMs))
        m_stepCpuMs = 0;
    m_step.start();
}

ZrProcessStallWatch::Verdict ZrProcessStallWatch::check(qint64 waitedMs)
{
    char state = 0;
    qint64 cpuMs = 0;
    const bool seen = sample(m_pid, state, cpuMs);
    // Running, waiting to run or paging in is progress; sleeping while a
    // reply is due, being stopped, or being out of sight is not.
    if (!seen || (state != 'R' && state != 'D'))
        m_idleMs += waitedMs;
    if (m_idleMs >= m_boundMs)
        return Verdict::Idle;
    if (seen && cpuMs - m_stepCpuMs >= m_boundMs)
        return Verdict::Spinning;
    if (m_step.elapsed() >= wallBoundMs())
        return Verdict::PastDeadline;
    return Verdict::Waiting;
}

int ZrProcessStallWatch::boundMs() const
{
    return m_boundMs;
}

qint64 ZrProcessStallWatch::wallBoundMs() const
{
    return qint64(m_boundMs) * ZR_FILE_ID::starvedFactor;
}

bool ZrProcessStallWatch::sample(pid_t pid, char& state, qint64& cpuMs)
{
    if (pid <= 0)
        return false;
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = file.read(1024);
    // The name in parentheses may hold anything, parentheses and blanks too.
    const qsizetype nameEnd = line.lastIndexOf(')');
    if (nameEnd < 0)
        return false;
    const QList<QByteArray> fields = line.mid(nameEnd + 2).split(' ');
    if (fields.size() <= ZR_FILE_ID::stimeField || fields.first().isEmpty())
        return false;
    static const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (ticksPerSecond <= 0)
        return false;
    state = fields.first().at(0);
    const qint64 ticks = fields.at(ZR_FILE_ID::utimeField).toLongLong()
        + fields.at(ZR_FILE_ID::stimeField).toLongLong();
    cpuMs = ticks * 1000 / ticksPerSecond;
    return true;
}

} // namespace Zr
