#include "zrcachefilewriter.h"

#include "zrcachefilename.h"
#include "zrcachefolder.h"
#include "zrsavefile.h"

#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace Zr {

namespace {

// A key's text, braces included.
constexpr qsizetype uuidBytes = 38;

// All of the bytes, or false with the system's reason: a write cut short
// is tried on, so that a full disk tells why.
bool writeAll(int fd, const QByteArray& bytes, ZrError& error)
{
    const char* data = bytes.constData();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            error = written < 0 ? ZrError::fromErrno(errno) : ZrError(QStringLiteral("Nothing more could be written."));
            return false;
        }
        data += written;
        left -= size_t(written);
    }
    return true;
}

// The key's text as QUuid::toString() gives it, written in place.
char* uuidText(const QUuid& key, char* out)
{
    static const char digits[] = "0123456789abcdef";
    const auto hex = [&out](quint64 value, int count) {
        for (int shift = 4 * (count - 1); shift >= 0; shift -= 4)
            *out++ = digits[(value >> shift) & 0x0F];
    };
    *out++ = '{';
    hex(key.data1, 8);
    *out++ = '-';
    hex(key.data2, 4);
    *out++ = '-';
    hex(key.data3, 4);
    *out++ = '-';
    for (int index = 0; index < 8; ++index) {
        if (index == 2)
            *out++ = '-';
        hex(key.data4[index], 2);
    }
    *out++ = '}';
    return out;
}

// The records' lines in UTF-8, into a buffer that keeps its room from one
// batch to the next: no text is built and converted on the way. Each line
// ends in a line feed, and a file starts with one: so a last line without
// it is a write cut short, while files of earlier versions, whose last line
// has none, still read as they are.
void cacheFileLines(const QList<ZrMetaQueueItem>& records, bool startsFile, QByteArray& out)
{
    constexpr qsizetype numberBytes = 20;
    const QString sep = ZrMetaQueueItem::separator();
    // The separator is ASCII: its bytes are copied, not converted.
    const QByteArray sepBytes = sep.toLatin1();
    // Each field on its own: a surrogate cut from its pair at a field's end
    // is replaced there, not carried into the bytes written after it.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    qsizetype room = 1;
    for (const ZrMetaQueueItem& record : records) {
        room += 1 + numberBytes + uuidBytes
                + encoder.requiredSpace(record.uuid.size() + 4 * sep.size() + record.id.size() + record.type.size()
                                        + record.data.size());
    }
    out.resize(room);
    char* const begin = out.data();
    char* end = begin;
    if (startsFile)
        *end++ = '\n';
    for (const ZrMetaQueueItem& record : records) {
        end = record.uuid.isEmpty() ? uuidText(record.key, end) : encoder.appendToBuffer(end, record.uuid);
        end = std::copy_n(sepBytes.constData(), sepBytes.size(), end);
        end = std::to_chars(end, end + numberBytes, record.time).ptr;
        for (const QString* field : {&record.id, &record.type, &record.data}) {
            end = std::copy_n(sepBytes.constData(), sepBytes.size(), end);
            end = encoder.appendToBuffer(end, *field);
        }
        *end++ = '\n';
    }
    out.resize(end - begin);
}

} // namespace

qsizetype ZrCacheFileWriter::lineBytes(const ZrMetaQueueItem& record)
{
    // As cacheFileLines() encodes: a surrogate cut from its pair takes the
    // three bytes of the replacement character, not one.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    char time[20];
    qsizetype bytes = std::to_chars(time, time + sizeof time, record.time).ptr - time
            + 4 * ZrMetaQueueItem::separator().size();
    bytes += record.uuid.isEmpty() ? uuidBytes : QByteArray(encoder.encode(record.uuid)).size();
    for (const QString* field : {&record.id, &record.type, &record.data})
        bytes += QByteArray(encoder.encode(*field)).size();
    return bytes;
}

ZrCacheFileWriter::ZrCacheFileWriter(ZrCacheFolder& folder)
    : m_folder(folder)
{
}

void ZrCacheFileWriter::continueAfter(quint64 sequence)
{
    m_lastSequence = qMax(m_lastSequence, sequence);
}

quint64 ZrCacheFileWriter::takeSequence()
{
    m_lastSequence += sequenceStep - m_lastSequence % sequenceStep;
    return m_lastSequence;
}

QString ZrCacheFileWriter::fileName() const
{
    return m_name.isEmpty() ? QString() : m_folder.filePath(m_name);
}

ZrUniqueFd ZrCacheFileWriter::_create(const QString& name)
{
    ZrUniqueFd fd = m_folder.openFile(name, O_WRONLY | O_CREAT | O_EXCL);
    if (!fd.isValid())
        m_error = m_folder.error();
    return fd;
}

bool ZrCacheFileWriter::append(const QList<ZrMetaQueueItem>& batch)
{
    const bool fresh = !m_file.isValid();
    bool inUtc = false;
    if (fresh) {
        m_sequence = takeSequence();
        m_name = ZrCacheFileName::make(m_sequence, batch.first().time, batch.last().time, &inUtc);
        m_file = _create(m_name);
        if (!m_file.isValid())
            return false;
        m_end = 0;
        m_firstTime = batch.first().time;
    }
    // In one write, so that a killed process leaves whole batches.
    cacheFileLines(batch, fresh, m_bytes);
    if (!writeAll(m_file.get(), m_bytes, m_error)) {
        if (fresh) {
            m_file.reset();
            m_folder.remove(m_name);
        } else if (::ftruncate(m_file.get(), m_end) != 0 || ::lseek(m_file.get(), m_end, SEEK_SET) != m_end) {
            // The part written stays: nothing more goes after it.
            m_records = maxRecords;
        }
        return false;
    }
    m_end += m_bytes.size();
    m_lastTime = batch.last().time;
    m_records += batch.size();
    m_utcNamed |= inUtc;
    return true;
}

QString ZrCacheFileWriter::close()
{
    if (!m_file.isValid())
        return QString();
    m_file.reset();
    // The name tells the last record's time too; the number keeps the place.
    bool inUtc = false;
    const QString name = ZrCacheFileName::make(m_sequence, m_firstTime, m_lastTime, &inUtc);
    if (name != m_name && m_folder.renameNoReplace(m_name, name)) {
        m_name = name;
        m_utcNamed |= inUtc;
    }
    QString path = m_folder.filePath(m_name);
    m_records = 0;
    return path;
}

bool ZrCacheFileWriter::rewrite(const QString& path, const QList<ZrMetaQueueItem>& records, QString* aside)
{
    // The new lines reach the disk before they take the old ones' place;
    // whatever stands at the name is replaced, a link too.
    const QString name = path.section(QLatin1Char('/'), -1);
    ZrSaveFile file(m_folder.handle(), name, ZrSaveFile::Existing::AnyEntry);
    cacheFileLines(records, true, m_bytes);
    if (!file.open() || !file.write(m_bytes) || !file.sync()) {
        m_error = ZrError(file.errorString());
        return false;
    }
    if (aside) {
        *aside = m_folder.linkAside(name);
        if (aside->isEmpty()) {
            m_error = m_folder.error().within(QStringLiteral("It could not be set aside: %1"));
            return false;
        }
    }
    if (file.commit())
        return true;
    m_error = ZrError(file.errorString());
    // The old file is still at its name.
    if (aside)
        m_folder.remove(std::exchange(*aside, QString()));
    return false;
}

bool ZrCacheFileWriter::write(quint64 sequence, QString& path, const QList<ZrMetaQueueItem>& records)
{
    continueAfter(sequence);
    bool inUtc = false;
    const QString name = ZrCacheFileName::make(sequence, records.first().time, records.last().time, &inUtc);
    path = m_folder.filePath(name);
    // In one write, as a batch: a killed process leaves whole lines, but
    // perhaps the last, and costs no flush to disk for each file.
    const ZrUniqueFd fd = _create(name);
    if (!fd.isValid())
        return false;
    cacheFileLines(records, true, m_bytes);
    const bool written = writeAll(fd.get(), m_bytes, m_error);
    if (!written)
        m_folder.remove(name);
    m_utcNamed |= written && inUtc;
    return written;
}

bool ZrCacheFileWriter::renumber(QString& path, quint64 sequence)
{
    continueAfter(sequence);
    const QString from = path.section(QLatin1Char('/'), -1);
    bool inUtc = false;
    const QString to = ZrCacheFileName::renumbered(from, sequence, &inUtc);
    if (!m_folder.renameNoReplace(from, to)) {
        m_error = m_folder.error();
        return false;
    }
    path = m_folder.filePath(to);
    m_utcNamed |= inUtc;
    return true;
}

} // namespace Zr
