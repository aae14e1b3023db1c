#include "zrprocessstallwatch.h"

#include "zrmadeonce.h"

#include <unistd.h>

#include <charconv>
#include <string_view>

namespace Zr {

namespace {

// A step's CPU bound is for a picture of up to this many pixels, and
// grows in proportion for larger ones.
const qint64 boundPixels = 1920 * 1080;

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
    static ZrMadeOnce<const long> perSecond;
    const long ticksPerSecond = perSecond.get([] { return new long(sysconf(_SC_CLK_TCK)); });
    if (ticksPerSecond <= 0)
        return false;
    cpuMs = ticks * 1000 / ticksPerSecond;
    return true;
}

} // namespace

ZrProcessStallWatch::ZrProcessStallWatch(int boundMs)
    : m_boundMs(boundMs), m_stat("stat"), m_schedule("schedstat")
{
}

void ZrProcessStallWatch::watch(pid_t pid)
{
    m_stat.open(pid);
    m_schedule.open(pid);
    m_picturePixels = 0;
    beginRequest();
    beginStep();
}

void ZrProcessStallWatch::beginRequest()
{
    m_idleNs = 0;
}

void ZrProcessStallWatch::beginStep()
{
    if (!_schedule(m_ranNs, m_delayedNs))
        m_ranNs = m_delayedNs = 0;
    m_stepRanNs = m_ranNs;
}

void ZrProcessStallWatch::setPicturePixels(qint64 pixels)
{
    m_picturePixels = qMax(m_picturePixels, pixels);
}

ZrProcessStallWatch::Verdict ZrProcessStallWatch::check(qint64 waitedNs)
{
    qint64 ranNs = 0;
    qint64 delayedNs = 0;
    const bool seen = _schedule(ranNs, delayedNs);
    // Time waiting to run is counted once it runs: a wait it spent mostly
    // running or waiting to run, or one after which it runs, waits to run
    // or pages in, is progress.
    qint64 activeNs = 0;
    if (seen) {
        activeNs = (ranNs - m_ranNs) + (delayedNs - m_delayedNs);
        m_ranNs = ranNs;
        m_delayedNs = delayedNs;
    }
    char state = 0;
    qint64 cpuMs = 0;
    if (waitedNs > 2 * activeNs
        && !(seen && _sample(m_stat, state, cpuMs) && (state == 'R' || state == 'D')))
        m_idleNs += waitedNs - activeNs;
    if (m_idleNs >= qint64(m_boundMs) * 1000000)
        return Verdict::Idle;
    if (seen && ranNs - m_stepRanNs >= stepCpuBoundMs() * 1000000)
        return Verdict::Spinning;
    return Verdict::Waiting;
}

int ZrProcessStallWatch::boundMs() const
{
    return m_boundMs;
}

qint64 ZrProcessStallWatch::stepCpuBoundMs() const
{
    // Whole full-HD pictures, rounded up: the bound for each.
    const qint64 pictures = qMax<qint64>(1, (m_picturePixels + boundPixels - 1) / boundPixels);
    return pictures * m_boundMs;
}

bool ZrProcessStallWatch::sample(pid_t pid, char& state, qint64& cpuMs)
{
    ZrProcFile stat("stat");
    stat.open(pid);
    return _sample(stat, state, cpuMs);
}

bool ZrProcessStallWatch::_schedule(qint64& ranNs, qint64& delayedNs) const
{
    char line[statBytes];
    const qint64 read = m_schedule.read(line, sizeof(line) - 1);
    if (read <= 0)
        return false;
    const std::string_view text(line, std::size_t(read));
    const std::size_t space = text.find(' ');
    return space != std::string_view::npos
        && std::from_chars(text.data(), text.data() + space, ranNs).ec == std::errc()
        && std::from_chars(text.data() + space + 1, text.data() + text.size(), delayedNs).ec
        == std::errc();
}

bool ZrProcessStallWatch::_sample(const ZrProcFile& stat, char& state, qint64& cpuMs)
{
    char line[statBytes];
    const qint64 read = stat.read(line, sizeof(line));
    return read > 0 && parseStat(std::string_view(line, std::size_t(read)), state, cpuMs);
}

} // namespace Zr
