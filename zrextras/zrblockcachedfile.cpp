/*
 * Serves small reads from four cached 16 KiB blocks and sends larger ones straight to the
 * underlying file. A small read is cut at block boundaries; each piece is copied from a held
 * block, or from one loaded over the least recently used. The size is taken once at opening, and
 * closing empties the cache.
 */
#include "zrblockcachedfile.h"

#include <algorithm>
#include <cstring>

namespace Zr {

ZrBlockCachedFile::ZrBlockCachedFile(const QString& fileName, QObject* parent)
    : QIODevice(parent)
    , m_file(fileName)
{
}

// Unbuffered: the blocks are the buffer.
bool ZrBlockCachedFile::open(OpenMode mode)
{
    if ((mode & ReadWrite) != ReadOnly) {
        setErrorString(QStringLiteral("The file can only be read."));
        return false;
    }
    if (!m_file.open(ReadOnly | Unbuffered)) {
        setErrorString(m_file.errorString());
        return false;
    }
    m_size = m_file.size();
    return QIODevice::open(mode | Unbuffered);
}

void ZrBlockCachedFile::close()
{
    QIODevice::close();
    m_file.close();
    // Dropped so that a later open does not serve bytes held from before.
    m_blocks = {};
}

bool ZrBlockCachedFile::isSequential() const
{
    return false;
}

qint64 ZrBlockCachedFile::size() const
{
    return m_size;
}

// Reads of a block or more, an entry's data, go to the file directly.
qint64 ZrBlockCachedFile::readData(char* data, qint64 maxSize)
{
    const qint64 position = pos();
    if (maxSize >= blockSize)
        return m_file.seek(position) ? m_file.read(data, maxSize) : -1;
    qint64 done = 0;
    while (done < maxSize) {
        const Block* block = _blockAt(position + done);
        if (!block)
            return done > 0 ? done : -1;
        const qint64 offset = position + done - block->start;
        const qint64 count = std::min(qint64(block->bytes.size()) - offset, maxSize - done);
        // The block ends at or before the position: the end of the file. At position 20000 of a
        // 20000-byte file the block from 16384 holds 3616 bytes, the offset is 3616 and the count
        // 0.
        if (count <= 0)
            break;
        std::memcpy(data + done, block->bytes.constData() + offset, size_t(count));
        done += count;
    }
    return done;
}

qint64 ZrBlockCachedFile::writeData(const char*, qint64)
{
    return -1;
}

const ZrBlockCachedFile::Block* ZrBlockCachedFile::_blockAt(qint64 position)
{
    const qint64 start = position - position % blockSize;
    const auto held = std::find_if(m_blocks.begin(), m_blocks.end(),
                                   [start](const Block& block) { return block.start == start; });
    // Blocks not used yet have lastUse 0, so they are filled before a used one is replaced.
    Block& block = held != m_blocks.end()
                       ? *held
                       : *std::min_element(m_blocks.begin(), m_blocks.end(),
                                           [](const Block& a, const Block& b) {
                                               return a.lastUse < b.lastUse;
                                           });
    block.lastUse = ++m_uses;
    if (held != m_blocks.end())
        return &block;
    // Until the read succeeds the block matches no position, so a failed read cannot leave old
    // bytes under a valid start.
    block.start = -1;
    block.bytes.resize(blockSize);
    const qint64 read = m_file.seek(start) ? m_file.read(block.bytes.data(), blockSize) : -1;
    if (read < 0) {
        setErrorString(m_file.errorString());
        return nullptr;
    }
    // Shorter at the end of the file; the resize above restores the full length when the block is
    // reused.
    block.bytes.resize(read);
    block.start = start;
    return &block;
}

} // namespace Zr
