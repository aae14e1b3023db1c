#include "zrqtaudiooutput.h"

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
    m_sink = std::make_unique<QAudioSink>(m_device, format);
    m_sink->start(source);
}

QAudio::State ZrQtAudioOutput::state() const
{
    return m_sink ? m_sink->state() : QAudio::StoppedState;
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
