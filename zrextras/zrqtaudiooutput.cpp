/*
 * Plays a source on the output device that was the default at construction. start() wraps the
 * source and connects it to a new sink; before that, the queries report a stopped, error-free
 * output.
 */
#include "zrqtaudiooutput.h"

#include "zrtrailingsilence.h"

#include <QAudioSink>
#include <QMediaDevices>

namespace Zr {

ZrQtAudioOutput::ZrQtAudioOutput() : m_device(QMediaDevices::defaultAudioOutput()) {}

ZrQtAudioOutput::~ZrQtAudioOutput() = default;

bool ZrQtAudioOutput::isFormatSupported(const QAudioFormat& format) const
{
    return !m_device.isNull() && m_device.isFormatSupported(format);
}

void ZrQtAudioOutput::start(QIODevice* source, const QAudioFormat& format)
{
    // The old sink reads from the old m_source, so it must go before that is replaced.
    m_sink.reset();
    m_source = std::make_unique<ZrTrailingSilence>(source, format);
    m_source->open(QIODevice::ReadOnly);
    m_sink = std::make_unique<QAudioSink>(m_device, format);
    m_sink->start(m_source.get());
}

QAudio::State ZrQtAudioOutput::state() const
{
    return m_sink ? m_sink->state() : QAudio::StoppedState;
}

qint64 ZrQtAudioOutput::processedUSecs() const
{
    return m_sink ? m_sink->processedUSecs() : 0;
}

QAudio::Error ZrQtAudioOutput::error() const
{
    return m_sink ? m_sink->error() : QAudio::NoError;
}

void ZrQtAudioOutput::stop()
{
    if (m_sink)
        m_sink->stop();
}

} // namespace Zr
