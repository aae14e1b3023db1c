#ifndef ZRTRAILINGSILENCE_H
#define ZRTRAILINGSILENCE_H

#include <QAudioFormat>
#include <QIODevice>

namespace Zr {

// Reads an open source device to its end and then silence of the format for
// as long as it is read: an output fed from it never runs dry, so it never
// drains and never goes idle while it is playing the source's sound.
class ZrTrailingSilence : public QIODevice
{
public:
    ZrTrailingSilence(QIODevice* source, const QAudioFormat& format);

    bool isSequential() const override;
    bool atEnd() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    QIODevice* m_source;
    char m_silence;
};

} // namespace Zr

#endif
