#ifndef ZRQTAUDIOOUTPUT_H
#define ZRQTAUDIOOUTPUT_H

#include "zraudiooutput.h"
#include "zrextras_global.h"

#include <QAudioDevice>

#include <memory>

class QAudioSink;

namespace Zr {

class ZrTrailingSilence;

// The system's default audio output through Qt's audio sink. The sink plays
// silence after the source until it is stopped: Qt 6.4 drains a sink whose
// source has ended, and a drain that ends after the sink was stopped and
// deleted calls back into the deleted sink.
class ZREXTRAS_EXPORT ZrQtAudioOutput : public ZrAudioOutput
{
public:
    ZrQtAudioOutput();
    ~ZrQtAudioOutput() override;

    bool isFormatSupported(const QAudioFormat& format) const override;
    void start(QIODevice* source, const QAudioFormat& format) override;
    QAudio::State state() const override;
    qint64 processedUSecs() const override;
    QAudio::Error error() const override;
    void stop() override;

private:
    QAudioDevice m_device;
    std::unique_ptr<ZrTrailingSilence> m_source;
    std::unique_ptr<QAudioSink> m_sink;
};

} // namespace Zr

#endif
