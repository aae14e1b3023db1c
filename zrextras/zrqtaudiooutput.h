#ifndef ZRQTAUDIOOUTPUT_H
#define ZRQTAUDIOOUTPUT_H

#include "zraudiooutput.h"
#include "zrextras_global.h"

#include <QAudioDevice>

#include <memory>

class QAudioSink;

namespace Zr {

// The system's default audio output through Qt's audio sink.
class ZREXTRAS_EXPORT ZrQtAudioOutput : public ZrAudioOutput
{
public:
    ZrQtAudioOutput();
    ~ZrQtAudioOutput() override;

    bool isFormatSupported(const QAudioFormat& format) const override;
    void start(QIODevice* source, const QAudioFormat& format) override;
    QAudio::State state() const override;
    QAudio::Error error() const override;
    void stop() override;

private:
    QAudioDevice m_device;
    std::unique_ptr<QAudioSink> m_sink;
};

} // namespace Zr

#endif
