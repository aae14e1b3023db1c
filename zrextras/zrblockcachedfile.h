#ifndef ZRBLOCKCACHEDFILE_H
#define ZRBLOCKCACHEDFILE_H

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>

#include <array>

namespace Zr {

// A read-only file that keeps the few blocks it read last. The zip reader
// jumps between an archive's directory and its entries' headers and reads
// each header field by field; a plain file drops its buffer on every jump
// back and reads it again from the system, once per field.
class ZrBlockCachedFile : public QIODevice
{
public:
    explicit ZrBlockCachedFile(const QString& fileName, QObject* parent = nullptr);

    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override;
    qint64 size() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    struct Block
    {
        qint64 start = -1;
        quint64 lastUse = 0;
        QByteArray bytes;
    };

    // The block that holds the position, read when not held; none on a read
    // error.
    const Block* _blockAt(qint64 position);

    static constexpr qint64 blockSize = 16 * 1024;
    QFile m_file;
    qint64 m_size = 0;
    std::array<Block, 4> m_blocks;
    quint64 m_uses = 0;
};

} // namespace Zr

#endif
