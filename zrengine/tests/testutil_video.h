#ifndef TESTUTIL_VIDEO_H
#define TESTUTIL_VIDEO_H

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <initializer_list>
#include <thread>

#include <sched.h>
#include <sys/types.h>

// The test clip, made with Debian's ffmpeg in the current folder: testsrc,
// 1 s at 10 frames a second, 64 by 48, MJPEG in AVI, with ffmpeg's own PNG
// of frame 0.
struct TestClip
{
    QString path;
    QString firstFramePath;
    // Why the clip cannot be used here (no ffmpeg); empty when it can.
    QString unavailable;
};

TestClip makeTestClip();

// While it lives, decoders start from the tests' decoder program, which
// decodes like the shipped one unless the medium's first line, from
// testDecoderMedium(), picks another behaviour.
class TestDecoderProgram
{
public:
    TestDecoderProgram();
    ~TestDecoderProgram();
    TestDecoderProgram(const TestDecoderProgram&) = delete;
    TestDecoderProgram& operator=(const TestDecoderProgram&) = delete;
};

// The first line of a medium that makes the test decoder run the behaviour
// (see testdecoder/zrvideodecoder_test.cpp) with the arguments.
QByteArray testDecoderMedium(const QByteArray& behaviour, const QList<QByteArray>& arguments = {});

// A copy of a file under a write lease: opening it to read waits until the
// lease is let go.
class LeasedClip
{
public:
    LeasedClip(const QString& clip, const QString& path);
    ~LeasedClip() { letGo(); }
    LeasedClip(const LeasedClip&) = delete;
    LeasedClip& operator=(const LeasedClip&) = delete;

    // Empty when the lease is held.
    QString error() const { return m_error; }
    void letGo();

private:
    int m_fd = -1;
    QString m_error;
};

// A count of /proc/self/io, such as "rchar" (bytes this process read
// through read() and its kin, sockets included) or "wchar"; -1 when unknown.
qint64 processIoCount(const QByteArray& field);

// A child that, once told over the pipe, stops this whole process, as a
// debugger's breakpoint or Ctrl-Z does, as soon as its thread of that
// number sleeps, for that long, and then lets it go on.
pid_t stopperOf(pid_t thread, int stopMs, int told);

// One core kept busy by a thread that spins: a process or thread moved
// there at the lowest priority gets a sliver of it.
class BusyCore
{
public:
    BusyCore();
    ~BusyCore();
    BusyCore(const BusyCore&) = delete;
    BusyCore& operator=(const BusyCore&) = delete;

    // The process or thread of that number gets a sliver from now on, the
    // smaller the nicer it is: at 19 a seventieth of the core, at 10 a tenth.
    bool starve(pid_t id, int niceness = 19) const;

private:
    cpu_set_t m_core;
    std::atomic<bool> m_spinning{true};
    std::thread m_spinner;
};

// Runs ffmpeg quietly with the arguments; true when it succeeded.
bool runFfmpeg(const QStringList& arguments);

// A clip of the lavfi source (for example "testsrc2=duration=1:size=64x48:rate=10")
// encoded with the given ffmpeg output options into the file; true when made.
bool makeClip(const QString& path, const QString& source, const QStringList& options);

// Every frame of the clip as ffmpeg itself decodes it to RGB, of the given size.
QList<QImage> ffmpegFrames(const QString& path, const QSize& size);

// The frames of the clip's video as ffprobe counts them, decoding every
// one (or only its key frames); -1 when ffprobe fails.
int ffprobeFrameCount(const QString& path, bool keyFramesOnly = false);

// Rows of small clips in the codecs and containers that textures come in.
struct CodecClip
{
    QString name;
    QString fileName;
    QStringList options;
};
QList<CodecClip> codecClips();
// The lavfi source of codecClips(): 64 by 48, 12 frames at 10 a second.
QString codecClipSource();
QSize codecClipSize();
int codecClipFrames();

// Mean absolute difference of the colour channels, 255 when the sizes differ.
double meanColorDifference(const QImage& actual, const QImage& expected);

// The file with the timescale of its movie header set to 0; false when the
// file has no movie header.
bool zeroMovieTimescale(const QString& path);

// An ISO base media box of the type around the payload; a full box has
// version 0 and the flags first; words are big-endian.
QByteArray mp4Box(const QByteArray& type, const QByteArray& payload);
QByteArray mp4FullBox(const QByteArray& type, quint32 flags, const QByteArray& payload);
QByteArray mp4Words(std::initializer_list<quint32> words);

// A few hundred bytes of MP4 with one track that declares `samples` samples,
// one a millisecond, of one byte each unless told otherwise; only the first
// few bytes of them are in the file.
struct Mp4Shape
{
    Mp4Shape(quint32 sampleCount, const QSize& pictureSize, const QByteArray& fourcc)
        : samples(sampleCount), size(pictureSize), codec(fourcc)
    {
    }

    quint32 samples = 1;
    QSize size;
    // A four-character video codec, or "sowt" for a PCM sound track.
    QByteArray codec;
    // 0 declares a table of sizes, which the file lacks.
    quint32 sampleSize = 1;
    // Boxes after the track header (an edit list), in the sample table (a
    // key frame table) and in the movie box (fragment defaults).
    QByteArray trackExtra;
    QByteArray sampleTableExtra;
    QByteArray movieExtra;
    QByteArray movieType = "moov";
    // The movie box in a compressed movie box.
    bool compressed = false;
    // Bytes after the media data: movie fragments.
    QByteArray trailer;
};
QByteArray mp4File(const Mp4Shape& shape);
// Of a video of the given size and codec.
QByteArray mp4DeclaringSamples(quint32 samples, const QSize& size, const QByteArray& codec);
// An edit list of entries of `duration` samples each, starting spread over the media.
QByteArray mp4EditList(quint32 entries, quint32 samples, quint32 duration);
// Movie fragments of one 1-byte sample each, for a movie of no samples.
QByteArray mp4Fragments(quint32 fragments);

// Test data: columns "content" and "reason", rows of MP4 headers that declare
// more than the default 256 MiB budget allows, with the refusal each gets.
void addMediaOverBudgetRows();

#endif
