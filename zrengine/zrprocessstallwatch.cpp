#include "zrprocessstallwatch.h"

#include <unistd.h>

#include <charconv>
#include <string_view>

namespace Zr {

namespace {

// A process that runs gets this many times its bound in wall-clock time:
// a machine that leaves it less than a sixth of a core fails it.
const int starvedFactor = 6;

// Fields of /proc/<pid>/stat after the name: state, then utime and stime
// as the 12th and 13th.
const int utimeField = 11;
const int stimeField = 12;
// The line is far shorter: a name of 16 bytes and some fifty numbers.
const int statBytes = 1024;

// Read after every wait: no allocation.
bool parseStat(std::string_view line, char& state, qint64& cpuMs)
{
    // The name in parentheses may hold anything, parentheses and blanks too.
    const std::size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string_view::npos || nameEnd + 2 >= line.size())
        return false;
    line.remove_prefix(nameEnd + 2);
    state = line.front();
    qint64 ticks = 0;
    for (int field = 0; field <= stimeField; ++field) {
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos)
            return false;
        if (field >= utimeField) {
            qint64 value = 0;
            if (std::from_chars(line.data(), line.data() + space, value).ec != std::errc())
                return false;
            ticks += value;
        }
        line.remove_prefix(space + 1);
    }
    static const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (ticksPerSecond <= 0)
        return false;
    cpuMs = ticks * 1000 / ticksPerSecond;
    return true;
}

} // namespace

ZrProcessStallWatch::ZrProcessStallWatch(int boundMs) : m_boundMs(boundMs), m_stat("stat") {}

void ZrProcessStallWatch::watch(pid_t pid)
{
    m_stat.open(pid);
    beginRequest();
    beginStep();
}

void ZrProcessStallWatch::beginRequest()
{
    m_idleNs = 0;
}

void ZrProcessStallWatch::beginStep()
{
    char state = 0;
    if (!_sample(m_stat, state, m_stepCpuMs))
        m_stepCpuMs = 0;
    m_step.start();
}

ZrProcessStallWatch::Verdict ZrProcessStallWatch::check(qint64 waitedNs)
{
    char state = 0;
    qint64 cpuMs = 0;
    const bool seen = _sample(m_stat, state, cpuMs);
    // Running, waiting to run or paging in is progress; sleeping while a
    // reply is due, being stopped, or being out of sight is not. A wait
    // that found bytes ready took next to nothing, whatever the state.
    if (!seen || (state != 'R' && state != 'D'))
        m_idleNs += waitedNs;
    if (m_idleNs >= qint64(m_boundMs) * 1000000)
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
    return qint64(m_boundMs) * starvedFactor;
}

bool ZrProcessStallWatch::sample(pid_t pid, char& state, qint64& cpuMs)
{
    ZrProcFile stat("stat");
    stat.open(pid);
    return _sample(stat, state, cpuMs);
}

bool ZrProcessStallWatch::_sample(const ZrProcFile& stat, char& state, qint64& cpuMs)
{
    char line[statBytes];
    const qint64 read = stat.read(line, sizeof(line));
    return read > 0 && parseStat(std::string_view(line, std::size_t(read)), state, cpuMs);
}

} // namespace Zr
