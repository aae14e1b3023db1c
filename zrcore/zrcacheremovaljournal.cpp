#include "zrcacheremovaljournal.h"

#include "zrcachefolder.h"
#include "zrsavefile.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Zr {

namespace {

constexpr qsizetype keyLength = 38;

bool isKey(QByteArrayView text)
{
    return text.size() == keyLength && text.front() == '{' && text.back() == '}';
}

// In Latin-1, as toLatin1() gives it, in place: four units at a time while
// each is below 0x100, as a key's are.
char* latin1(const QString& text, char* out)
{
    const QStringView view(text);
    const char16_t* const units = view.utf16();
    qsizetype index = 0;
    for (; index + 4 <= text.size(); index += 4) {
        quint64 quad = qFromLittleEndian<quint64>(units + index);
        if (quad & 0xff00ff00ff00ff00ULL)
            break;
        quad = (quad | quad >> 8) & 0x0000ffff0000ffffULL;
        qToLittleEndian(quint32(quad | quad >> 16), out);
        out += 4;
    }
    for (; index < text.size(); ++index)
        *out++ = units[index] < 0x100 ? char(units[index]) : '?';
    return out;
}

// A line of the journal: the file's tag and the key, or the key alone.
qsizetype lineBytes(const ZrCacheRemovalJournal::Removal& removal)
{
    return (removal.file.isEmpty() ? 0 : removal.file.size() + 1) + removal.key.size() + 1;
}

// Keys come in runs of one file: a tag the line before had (before, set to
// this one's) is copied from that line rather than converted again.
char* writeLine(const ZrCacheRemovalJournal::Removal& removal, const ZrCacheRemovalJournal::Removal*& before,
                char* out)
{
    if (!removal.file.isEmpty()) {
        if (before && before->file == removal.file)
            out = std::copy_n(out - lineBytes(*before), removal.file.size(), out);
        else
            out = latin1(removal.file, out);
        *out++ = ' ';
    }
    out = latin1(removal.key, out);
    *out++ = '\n';
    before = &removal;
    return out;
}

} // namespace

ZrCacheRemovalJournal::ZrCacheRemovalJournal(ZrCacheFolder& folder)
    : m_folder(folder)
{
}

ZrCacheRemovalJournal::~ZrCacheRemovalJournal()
{
    _stop();
    const std::lock_guard<std::mutex> lock(m_mutex);
    _writePending();
}

QString ZrCacheRemovalJournal::tagOf(QByteArrayView head)
{
    // Files start with a line feed, but those of earlier versions.
    if (head.startsWith('\n'))
        head = head.sliced(1);
    const QByteArrayView separator("|ZrQ|");
    if (head.size() < keyLength + separator.size() || !isKey(head.first(keyLength))
        || head.sliced(keyLength, separator.size()) != separator) {
        return QString();
    }
    return QString::fromLatin1(head.first(keyLength));
}

bool ZrCacheRemovalJournal::load(QHash<QString, QString>& keys, bool& stale)
{
    keys.clear();
    stale = false;
    QByteArray bytes;
    if (!_readWhole(bytes))
        return false;
    // A kill may have cut the last line: a key is whole or not there, and
    // the next write starts on a line of its own.
    m_lineCut = !bytes.isEmpty() && !bytes.endsWith('\n');
    stale = m_lineCut;
    // Many keys share a file: they share its tag's text too.
    QHash<QByteArrayView, QString> tags;
    m_lines = 0;
    for (qsizetype begin = 0, end; (end = bytes.indexOf('\n', begin)) >= 0; begin = end + 1) {
        ++m_lines;
        const QByteArrayView line = QByteArrayView(bytes).sliced(begin, end - begin);
        const QByteArrayView key = line.size() >= keyLength ? line.last(keyLength) : line;
        const QByteArrayView tag = line.size() == 2 * keyLength + 1 && line.at(keyLength) == ' '
                ? line.first(keyLength)
                : QByteArrayView();
        if (!isKey(key) || (line.size() != keyLength && !isKey(tag))) {
            stale = true;
            continue;
        }
        QString& tagText = tags[tag];
        if (tagText.isEmpty() && !tag.isEmpty())
            tagText = QString::fromLatin1(tag);
        const QString keyText = QString::fromLatin1(key);
        const auto known = keys.find(keyText);
        if (known == keys.end()) {
            keys.insert(keyText, tagText);
            continue;
        }
        stale = true;
        if (!tag.isEmpty())
            known.value() = tagText;
    }
    return true;
}

ZrCacheRemovalJournal::Added ZrCacheRemovalJournal::add(Removal removal, quint32 group)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A key waits for its batch no longer than the thread that writes it late.
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread(&ZrCacheRemovalJournal::_run, this);
        } catch (const std::system_error& error) {
            m_error = ZrError::fromErrno(error.code().value());
            return Added::Refused;
        }
    }
    m_pending.append(Pending{group, std::move(removal)});
    if (m_pending.size() >= batchSize)
        return _writePending() ? Added::Taken : Added::WriteFailed;
    // Only a writer with nothing to wait for is woken: waking it for every
    // key would cost more than the writes.
    const bool wake = m_writerIdle;
    m_writerIdle = false;
    lock.unlock();
    if (wake)
        m_wake.notify_one();
    return Added::Taken;
}

void ZrCacheRemovalJournal::forget(quint32 group)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_pending.removeIf([group](const Pending& pending) { return pending.group == group; });
}

bool ZrCacheRemovalJournal::rewrite(const QList<Removal>& removals)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (removals.isEmpty()) {
        if (m_folder.kindOf(fileName()) != ZrCacheFolder::Kind::Missing && !m_folder.remove(fileName())) {
            m_error = m_folder.error();
            return false;
        }
    } else {
        qsizetype size = 0;
        for (const Removal& removal : removals)
            size += lineBytes(removal);
        QByteArray bytes(size, Qt::Uninitialized);
        char* out = bytes.data();
        const Removal* before = nullptr;
        for (const Removal& removal : removals)
            out = writeLine(removal, before, out);
        // A kill is what the journal is for: like the cache files' batches,
        // it is not flushed to disk, which would cost more than all the rest.
        ZrSaveFile file(m_folder.handle(), fileName(), ZrSaveFile::Existing::AnyEntry, ZrSaveFile::Sync::Skip);
        if (!file.open() || !file.write(bytes) || !file.commit()) {
            m_error = ZrError(file.errorString());
            return false;
        }
    }
    // The keys waiting are among those written.
    m_pending.clear();
    m_lineCut = false;
    m_file.reset();
    m_lines = removals.size();
    return true;
}

bool ZrCacheRemovalJournal::flush(qsizetype& unwritten)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const bool written = _writePending();
    unwritten = m_pending.size();
    return written;
}

qsizetype ZrCacheRemovalJournal::lines() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

ZrError ZrCacheRemovalJournal::error() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

// Writes what a batch left waiting once it has waited long enough.
void ZrCacheRemovalJournal::_run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopping) {
        if (m_pending.isEmpty()) {
            m_writerIdle = true;
            m_wake.wait(lock);
            continue;
        }
        m_wake.wait_for(lock, std::chrono::milliseconds(delayMs), [this] { return m_stopping; });
        _writePending();
    }
}

// Under the lock.
bool ZrCacheRemovalJournal::_writePending()
{
    if (m_pending.isEmpty())
        return true;
    // Into room kept from one batch to the next; sized once and filled in
    // place, as appending a byte at a time cost more than the write.
    QByteArray& bytes = m_bytes;
    qsizetype size = m_lineCut ? 1 : 0;
    for (const Pending& pending : std::as_const(m_pending))
        size += lineBytes(pending.removal);
    bytes.resize(size);
    char* out = bytes.data();
    if (m_lineCut)
        *out++ = '\n';
    const Removal* before = nullptr;
    for (const Pending& pending : std::as_const(m_pending))
        out = writeLine(pending.removal, before, out);
    if (m_writesWhole || !_writeAtEnd(bytes)) {
        // A file system that refused to write the journal past its end once
        // is not trusted with it again: FAT through FUSE refuses it for a
        // small file it did not make in the same open, and may write a
        // larger one wrong.
        m_writesWhole = m_writesWhole || m_error.systemCode() == EPERM;
        if (!m_writesWhole || !_writeWhole(bytes))
            return false;
    }
    m_lines += m_pending.size();
    m_pending.clear();
    m_lineCut = false;
    return true;
}

// Opened on the first write: a queue that removes nothing from a file
// leaves no journal. Written at its end by position: only this queue writes
// it while it holds the folder. One write: a kill leaves whole keys, but
// perhaps the last. A write cut short is tried on, so that a full disk
// tells why.
bool ZrCacheRemovalJournal::_writeAtEnd(const QByteArray& bytes)
{
    if (!m_file.isValid()) {
        ZrUniqueFd fd(::openat(m_folder.handle(), QFile::encodeName(fileName()).constData(),
                               O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
        struct stat status {};
        if (!fd.isValid() || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
            m_error = !fd.isValid() ? ZrError::fromErrno(errno) : ZrError(QStringLiteral("It is not a regular file."));
            return false;
        }
        m_file = std::move(fd);
        m_end = status.st_size;
    }
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written =
                ::pwrite(m_file.get(), bytes.constData() + done, size_t(bytes.size() - done), off_t(m_end));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            m_error = written < 0 ? ZrError::fromErrno(errno) : ZrError(QStringLiteral("Nothing more could be written."));
            // A part written stays a part: the next write starts on a line of its own.
            m_lineCut = m_lineCut || done > 0;
            return false;
        }
        done += written;
        m_end += written;
    }
    return true;
}

// The journal written again whole, aside and renamed: its lines and these
// after them.
bool ZrCacheRemovalJournal::_writeWhole(const QByteArray& bytes)
{
    m_file.reset();
    QByteArray lines;
    if (!_readWhole(lines))
        return false;
    if (!lines.isEmpty() && !lines.endsWith('\n'))
        lines += '\n';
    lines += QByteArrayView(bytes).sliced(bytes.startsWith('\n') ? 1 : 0);
    ZrSaveFile file(m_folder.handle(), fileName(), ZrSaveFile::Existing::AnyEntry, ZrSaveFile::Sync::Skip);
    if (!file.open() || !file.write(lines) || !file.commit()) {
        m_error = ZrError(file.errorString());
        return false;
    }
    return true;
}

// The journal's bytes; none where there is no journal.
bool ZrCacheRemovalJournal::_readWhole(QByteArray& bytes)
{
    bytes.clear();
    if (m_folder.kindOf(fileName()) == ZrCacheFolder::Kind::Missing)
        return true;
    const ZrUniqueFd fd = m_folder.openFile(fileName(), O_RDONLY);
    if (!fd.isValid()) {
        m_error = m_folder.error();
        return false;
    }
    QFile file;
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        m_error = ZrError(file.errorString());
        return false;
    }
    bytes = file.readAll();
    return true;
}

void ZrCacheRemovalJournal::_stop()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace Zr
