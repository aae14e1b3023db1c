/*
 * Sets up the media and the process conditions that video decoder tests need. ffmpeg and ffprobe,
 * run as child processes, make real clips and supply reference frames and counts. Small MP4 files
 * are built by hand instead, from words wrapped in nested boxes, so their headers can declare far
 * more than they hold. Other helpers act on running processes: they hold a lease on a file, crowd
 * a core, or stop the whole application for a while. Failures come back as values or error texts,
 * which the calling test has to check.
 */
#include "testutil_video.h"

#include "filebytes.h"
#include "zrvideodecoderprocess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QtEndian>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

LeasedClip::LeasedClip(const QString& clip, const QString& path)
{
    if (!writeFileBytes(path, fileBytes(clip))) {
        m_error = QStringLiteral("Couldn't copy the clip.");
        return;
    }
    // A write lease is granted only while no other descriptor has the file open, so the copy is
    // finished first and this descriptor stays open as the lease's holder.
    m_fd = ::open(qPrintable(path), O_WRONLY | O_CLOEXEC);
    // The lease's holder is told by a signal, which would end this process.
    std::signal(SIGIO, SIG_IGN);
    if (m_fd < 0 || fcntl(m_fd, F_SETLEASE, F_WRLCK) != 0)
        m_error = QString::fromLocal8Bit(std::strerror(errno));
}

void LeasedClip::letGo()
{
    if (m_fd < 0)
        return;
    fcntl(m_fd, F_SETLEASE, F_UNLCK);
    ::close(m_fd);
    // Makes a second call, such as the destructor's after an explicit one, do nothing; otherwise
    // it could close a number that another file has taken since.
    m_fd = -1;
}

qint64 processIoCount(const QByteArray& field)
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        // The colon demands the whole name, so "write" does not match "write_bytes". From "rchar:
        // 4096" the rest is " 4096", trimmed before the conversion.
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().toLongLong();
    }
    return -1;
}

BusyCore::BusyCore()
{
    cpu_set_t allowed;
    CPU_ZERO(&m_core);
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof(allowed), &allowed);
    int core = 0;
    // Takes the lowest core this process may run on. The bound keeps the index valid for CPU_SET
    // even when no core is found in the set.
    while (core < CPU_SETSIZE - 1 && !CPU_ISSET(core, &allowed))
        ++core;
    CPU_SET(core, &m_core);
    // The core is chosen before the thread starts, because the thread reads m_core at once. Its
    // affinity call with 0 pins the spinning thread alone, not the whole process.
    m_spinner = std::thread([this] {
        sched_setaffinity(0, sizeof(m_core), &m_core);
        while (m_spinning.load(std::memory_order_relaxed)) {
        }
    });
}

BusyCore::~BusyCore()
{
    // The flag must fall before the join, or the loop would spin on and the join would never
    // return.
    m_spinning = false;
    m_spinner.join();
}

bool BusyCore::starve(pid_t id, int niceness) const
{
    // The affinity is left alone when the priority can't be set. Neither change is undone when
    // this object ends, so the target stays on that core at that niceness.
    return setpriority(PRIO_PROCESS, id_t(id), niceness) == 0
        && sched_setaffinity(id, sizeof(m_core), &m_core) == 0;
}

bool runFfmpeg(const QStringList& arguments)
{
    QProcess ffmpeg;
    // With -y ffmpeg overwrites a file left by an earlier run instead of asking first.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")}
                     + arguments);
    // The wait is false when ffmpeg can't start or takes over two minutes. The exit code means
    // something only after a normal exit, so the status is tested before it.
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitStatus() == QProcess::NormalExit
        && ffmpeg.exitCode() == 0;
}

bool makeClip(const QString& path, const QString& source, const QStringList& options)
{
    // ffmpeg applies options to the file named after them: lavfi belongs to the source, and
    // everything between the source and the path describes the output.
    return runFfmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"),
                                 QStringLiteral("-i"), source}
                     + options + QStringList{path});
}

TestClip makeTestClip()
{
    TestClip clip;
    clip.path = QDir::current().absoluteFilePath(QStringLiteral("clip.avi"));
    clip.firstFramePath = QDir::current().absoluteFilePath(QStringLiteral("clip_frame0.png"));
    // The PNG is decoded from the finished clip, not drawn from testsrc again, so the reference
    // includes the loss of the MJPEG encoding.
    if (!makeClip(clip.path, QStringLiteral("testsrc=duration=1:size=64x48:rate=10"),
                  {QStringLiteral("-c:v"), QStringLiteral("mjpeg"), QStringLiteral("-pix_fmt"),
                   QStringLiteral("yuvj420p"), QStringLiteral("-q:v"), QStringLiteral("2")})
        || !runFfmpeg({QStringLiteral("-i"), clip.path, QStringLiteral("-vframes"),
                       QStringLiteral("1"), clip.firstFramePath})) {
        clip.unavailable = QStringLiteral("ffmpeg could not make the test clip");
    }
    return clip;
}

TestDecoderProgram::TestDecoderProgram()
{
    Zr::ZrVideoDecoderProcess::useProgram(QStringLiteral(ZR_TEST_DECODER_PROGRAM));
}

TestDecoderProgram::~TestDecoderProgram()
{
    // Passes an empty name rather than restoring an earlier one, so two of these objects must not
    // overlap: the first to end would undo the other's choice.
    Zr::ZrVideoDecoderProcess::useProgram(QString());
}

QByteArray testDecoderMedium(const QByteArray& behaviour, const QList<QByteArray>& arguments)
{
    // "probe" with 12 and 34 gives "zr-test-decoder probe 12 34" and a newline. The decoder splits
    // at spaces and reads 4096 bytes at most, so a word can't contain a space or newline, and the
    // line must fit in that.
    QList<QByteArray> words{"zr-test-decoder", behaviour};
    words += arguments;
    return words.join(' ') + '\n';
}

QList<QImage> ffmpegFrames(const QString& path, const QSize& size)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                  QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                  QStringLiteral("rgb24"), QStringLiteral("-")});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        return {};
    const QByteArray raw = ffmpeg.readAllStandardOutput();
    // Packed RGB without row padding: 64 by 48 takes 9216 bytes. The size must be the clip's own
    // and not empty, since a step of 0 would never end the loop below.
    const qsizetype frameBytes = qsizetype(size.width()) * size.height() * 3;
    QList<QImage> frames;
    for (qsizetype offset = 0; offset + frameBytes <= raw.size(); offset += frameBytes) {
        // The stride is given because QImage would otherwise expect rows padded to 4 bytes: 16,
        // not 15, at a width of 5. The copy is needed because the image only borrows the bytes of
        // raw, which go when this function returns.
        frames.append(QImage(reinterpret_cast<const uchar*>(raw.constData() + offset),
                             size.width(), size.height(), size.width() * 3,
                             QImage::Format_RGB888)
                          .copy());
    }
    return frames;
}

int ffprobeFrameCount(const QString& path, bool keyFramesOnly)
{
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error")};
    if (keyFramesOnly)
        arguments << QStringLiteral("-skip_frame") << QStringLiteral("nokey");
    // The output options strip the section name and the key, leaving a bare number for the
    // conversion below.
    arguments << QStringLiteral("-select_streams") << QStringLiteral("v:0")
              << QStringLiteral("-count_frames") << QStringLiteral("-show_entries")
              << QStringLiteral("stream=nb_read_frames") << QStringLiteral("-of")
              << QStringLiteral("csv=p=0") << path;
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), arguments);
    if (!ffprobe.waitForFinished(120000) || ffprobe.exitCode() != 0)
        return -1;
    bool counted = false;
    const int frames = ffprobe.readAllStandardOutput().trimmed().toInt(&counted);
    // Output that is no number, such as an empty one when there is no video stream, counts as a
    // failure and not as 0 frames.
    return counted ? frames : -1;
}

QString codecClipSource()
{
    return QStringLiteral("testsrc2=size=64x48:rate=10:duration=1.2");
}

QSize codecClipSize()
{
    return QSize(64, 48);
}

int codecClipFrames()
{
    // The rate times the duration in codecClipSource(): 10 x 1.2. This, the size above and the
    // source string must change together.
    return 12;
}

QList<CodecClip> codecClips()
{
    const auto codec = [](const char* name, const char* pixelFormat) {
        return QStringList{QStringLiteral("-c:v"), QString::fromLatin1(name),
                           QStringLiteral("-pix_fmt"), QString::fromLatin1(pixelFormat)};
    };
    // The options name no container: ffmpeg picks it from the extension of the file name, so
    // renaming a file changes what is tested. The yuvj formats are full range, and the rows also
    // vary in chroma subsampling.
    return {
        {QStringLiteral("MJPEG in AVI"), QStringLiteral("mjpeg.avi"),
         codec("mjpeg", "yuvj422p") + QStringList{QStringLiteral("-q:v"), QStringLiteral("2")}},
        {QStringLiteral("MPEG-4 in AVI"), QStringLiteral("mpeg4.avi"),
         codec("mpeg4", "yuv420p") + QStringList{QStringLiteral("-q:v"), QStringLiteral("2")}},
        {QStringLiteral("H.264 BT.709 in MP4"), QStringLiteral("h264.mp4"),
         codec("libx264", "yuv420p")
             + QStringList{QStringLiteral("-crf"), QStringLiteral("10"),
                           QStringLiteral("-colorspace"), QStringLiteral("bt709"),
                           QStringLiteral("-color_range"), QStringLiteral("tv")}},
        {QStringLiteral("H.264 full range in MKV"), QStringLiteral("h264full.mkv"),
         codec("libx264", "yuvj444p") + QStringList{QStringLiteral("-crf"), QStringLiteral("10")}},
        {QStringLiteral("Theora in Ogg"), QStringLiteral("theora.ogv"),
         codec("libtheora", "yuv420p") + QStringList{QStringLiteral("-q:v"), QStringLiteral("9")}},
        {QStringLiteral("VP8 in WebM"), QStringLiteral("vp8.webm"),
         codec("libvpx", "yuv420p") + QStringList{QStringLiteral("-b:v"), QStringLiteral("2M")}},
        {QStringLiteral("WMV 8 in ASF"), QStringLiteral("wmv2.wmv"),
         codec("wmv2", "yuv420p") + QStringList{QStringLiteral("-q:v"), QStringLiteral("2")}}};
}

double meanColorDifference(const QImage& actual, const QImage& expected)
{
    // Two null images have equal sizes and would lead to a division by zero below; they get the
    // largest possible mean instead.
    if (actual.size() != expected.size() || actual.isNull())
        return 255.0;
    // RGB32 has no alpha, so only the three colours are compared.
    const QImage a = actual.convertToFormat(QImage::Format_RGB32);
    const QImage e = expected.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = e.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q))
                + std::abs(qBlue(p) - qBlue(q));
        }
    }
    // In an image of 2 by 1 pixels, a single channel that is off by 30 gives 30 / 6 = 5.
    return sum / (3.0 * a.width() * a.height());
}

bool zeroMovieTimescale(const QString& path)
{
    QByteArray bytes = fileBytes(path);
    // "mvhd", then version (1 byte), flags (3), creation and modification
    // times (4 each in version 0, 8 in version 1), then the timescale (4).
    const qsizetype box = bytes.indexOf("mvhd");
    if (box < 0)
        return false;
    // The index found is that of the type, not of the box's start. With the type at 36, the
    // timescale is at 52 in version 0 and at 60 in version 1.
    const qsizetype timescale = box + 4 + 4 + (bytes.at(box + 4) == 1 ? 16 : 8);
    if (timescale + 4 > bytes.size())
        return false;
    qToBigEndian<quint32>(0, bytes.data() + timescale);
    return writeFileBytes(path, bytes);
}

QByteArray mp4Box(const QByteArray& type, const QByteArray& payload)
{
    QByteArray box(4, '\0');
    // The size counts itself and the type, so a payload of 4 bytes gives 12. The type must be
    // exactly four characters, or the payload would start in the wrong place.
    qToBigEndian<quint32>(quint32(8 + payload.size()), box.data());
    return box + type + payload;
}

QByteArray mp4FullBox(const QByteArray& type, quint32 flags, const QByteArray& payload)
{
    QByteArray versionAndFlags(4, '\0');
    // The version is the top byte of this word and stays 0 as long as the flags fit in 24 bits.
    qToBigEndian<quint32>(flags, versionAndFlags.data());
    return mp4Box(type, versionAndFlags + payload);
}

QByteArray mp4Words(std::initializer_list<quint32> words)
{
    QByteArray bytes;
    for (const quint32 word : words) {
        QByteArray field(4, '\0');
        qToBigEndian<quint32>(word, field.data());
        bytes += field;
    }
    return bytes;
}

QByteArray mp4File(const Mp4Shape& shape)
{
    const quint32 samples = shape.samples;
    const QSize& size = shape.size;
    // The handler, the sample entry and the media information header all follow this one choice
    // and have to agree on the kind of track.
    const bool sound = shape.codec == "sowt";
    // The identity matrix: the first two diagonal values are 1.0 in 16.16 fixed point, the last is
    // 1.0 in 2.30.
    const QByteArray matrix = mp4Words({0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000});
    // At 1000 ticks a second and one tick a sample, the sample count is also the duration: 12
    // samples last 12 ms. The next free track number is 2, as the only track is 1.
    const QByteArray movieHeader = mp4FullBox(
        "mvhd", 0,
        mp4Words({0, 0, 1000, samples, 0x10000}) + QByteArray("\x01\x00", 2) + QByteArray(10, '\0')
            + matrix + QByteArray(24, '\0') + mp4Words({2}));
    // Flags 3 mark the track as enabled and used in the movie. The size is in 16.16 fixed point
    // here, so 64 becomes 0x400000, while the sample entry below takes plain 16-bit numbers.
    const QByteArray trackHeader = mp4FullBox(
        "tkhd", 3,
        mp4Words({0, 0, 1, 0, samples, 0, 0, 0, 0}) + matrix
            + mp4Words({quint32(size.width()) << 16, quint32(size.height()) << 16}));
    const QByteArray mediaHeader =
        mp4FullBox("mdhd", 0, mp4Words({0, 0, 1000, samples}) + QByteArray("\x55\xc4\0\0", 4));
    const QByteArray handler = mp4FullBox(
        "hdlr", 0,
        mp4Words({0}) + (sound ? "soun" : "vide") + QByteArray(12, '\0') + QByteArray("v\0", 2));
    // A visual sample entry: reserved, data reference 1, the size, 72 dpi,
    // one frame a sample, no compressor name, 24 bits. A sound entry: one
    // channel of 16 bits at 1000 samples a second.
    QByteArray dimensions(4, '\0');
    qToBigEndian<quint16>(quint16(size.width()), dimensions.data());
    qToBigEndian<quint16>(quint16(size.height()), dimensions.data() + 2);
    // The explicit length keeps the zero byte; read as a C string, this literal would be empty.
    const QByteArray reference = QByteArray(6, '\0') + QByteArray("\0\x01", 2);
    const QByteArray entry = sound
        ? mp4Box(shape.codec, reference + QByteArray(8, '\0') + QByteArray("\0\x01\0\x10", 4)
                                  + QByteArray(4, '\0') + mp4Words({1000u << 16}))
        : mp4Box(shape.codec, reference + QByteArray(16, '\0') + dimensions
                                  + mp4Words({0x480000, 0x480000, 0}) + QByteArray("\0\x01", 2)
                                  + QByteArray(32, '\0') + QByteArray("\0\x18\xff\xff", 4));
    const QByteArray mediaData = mp4Box("mdat", QByteArray(64, '\xff'));
    const auto head = [&](quint32 dataOffset) {
        // Each table covers all samples with a single entry: one run of equal durations, one chunk
        // that holds everything and one offset. The header therefore does not grow with the number
        // of samples declared.
        const QByteArray sampleTable = mp4Box(
            "stbl", mp4FullBox("stsd", 0, mp4Words({1}) + entry)
                        + mp4FullBox("stts", 0, mp4Words({1, samples, 1}))
                        + mp4FullBox("stsc", 0, mp4Words({1, 1, samples, 1}))
                        + mp4FullBox("stsz", 0, mp4Words({shape.sampleSize, samples}))
                        + mp4FullBox("stco", 0, mp4Words({1, dataOffset}))
                        + shape.sampleTableExtra);
        // Flag 1 says that the media data is in this same file, so the reference needs no address.
        // The sample entry refers to it as number 1.
        const QByteArray dataInfo =
            mp4Box("dinf", mp4FullBox("dref", 0, mp4Words({1}) + mp4FullBox("url ", 1, {})));
        const QByteArray mediaInfo = mp4Box(
            "minf", (sound ? mp4FullBox("smhd", 0, QByteArray(4, '\0'))
                           : mp4FullBox("vmhd", 1, QByteArray(8, '\0')))
                        + dataInfo + sampleTable);
        const QByteArray media = mp4Box("mdia", mediaHeader + handler + mediaInfo);
        const QByteArray track = mp4Box("trak", trackHeader + shape.trackExtra + media);
        QByteArray movie = mp4Box(shape.movieType, movieHeader + track + shape.movieExtra);
        // A compressed movie box holds the whole movie box as zlib data.
        if (shape.compressed) {
            // qCompress() puts a four-byte length of its own before the zlib data; mid(4) drops
            // it, and the box's length field takes its place.
            const QByteArray data = mp4Words({quint32(movie.size())}) + qCompress(movie).mid(4);
            movie = mp4Box("moov", mp4Box("cmov", mp4Box("dcom", "zlib") + mp4Box("cmvd", data)));
        }
        return mp4Box("ftyp", "isom" + mp4Words({512}) + "isommp41") + movie;
    };
    // The movie box comes before the data whose position it states, so a first pass with offset 0
    // measures the header. The 8 added are the size and type of the media data box: a header of
    // 600 bytes puts the data at 608.
    const QByteArray header = head(0);
    return head(quint32(header.size() + 8)) + mediaData + shape.trailer;
}

QByteArray mp4DeclaringSamples(quint32 samples, const QSize& size, const QByteArray& codec)
{
    return mp4File(Mp4Shape(samples, size, codec));
}

QByteArray mp4EditList(quint32 entries, quint32 samples, quint32 duration)
{
    // The entries start spread over the media, each as long as given; libav
    // indexes each entry on its own.
    QByteArray edits = mp4Words({entries});
    // 4 entries over 100 samples start at 0, 25, 50 and 75. Durations count in the movie's ticks
    // and starts in the track's, which mp4File() sets to the same 1000 a second.
    for (quint32 i = 0; i < entries; ++i)
        edits += mp4Words({duration, i * (samples / entries), 0x10000});
    return mp4Box("edts", mp4FullBox("elst", 0, edits));
}

QByteArray mp4Fragments(quint32 fragments)
{
    // Each fragment: a movie fragment header, a track fragment whose header
    // says the data starts at the fragment, one run of one 1-byte sample of
    // 1 ms, and that byte.
    QByteArray bytes;
    // A fragment takes 85 bytes, 76 for the movie fragment box and 9 for its data, so 96 each is
    // enough without growing the array.
    bytes.reserve(int(fragments) * 96);
    for (quint32 i = 0; i < fragments; ++i) {
        // The flags announce what follows the track number: offsets count from the fragment's
        // start, and a default duration and size of 1 each. The run then needs just its sample
        // count and a data offset, 0 for now.
        const QByteArray trackFragment =
            mp4FullBox("tfhd", 0x20000 | 0x8 | 0x10, mp4Words({1, 1, 1}))
            + mp4FullBox("trun", 0x1, mp4Words({1, 0}));
        // The run is the last box and its offset the last word, so that word ends the fragment and
        // can be patched there: 76 + 8 = 84.
        QByteArray fragment = mp4Box(
            "moof", mp4FullBox("mfhd", 0, mp4Words({i + 1})) + mp4Box("traf", trackFragment));
        // The run's data offset: past the fragment and the media data header.
        qToBigEndian<quint32>(quint32(fragment.size() + 8), fragment.data() + fragment.size() - 4);
        bytes += fragment + mp4Box("mdat", QByteArray(1, '\xff'));
    }
    return bytes;
}

void addMediaOverBudgetRows()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    // At 4 bytes a pixel, one such picture needs 960,000,000 bytes, over three times the limit.
    // The codec's trailing space makes it four characters long.
    QTest::newRow("pictures of 20000x12000")
        << mp4DeclaringSamples(1, QSize(20000, 12000), "png ")
        << QStringLiteral("Video frames exceed the limit of 268435456 bytes!");
}

// What it does after the fork calls nothing that allocates or takes a lock.
pid_t stopperOf(pid_t thread, int stopMs, int told)
{
    // The number and the path are worked out before the fork: in the child, getpid() would return
    // the child's own.
    const pid_t application = getpid();
    char statPath[64];
    std::snprintf(statPath, sizeof statPath, "/proc/%d/task/%d/stat", int(application),
                  int(thread));
    const pid_t child = fork();
    // The caller gets the child's number and has to wait for it, or -1 when the fork failed.
    if (child != 0)
        return child;
    char go = 0;
    if (::read(told, &go, 1) != 1)
        _exit(1);
    for (;;) {
        char line[512] = {};
        // Opened anew on each turn to get the thread's current state. Once the thread has gone
        // this fails, and the child gives up with status 1.
        const int fd = ::open(statPath, O_RDONLY | O_CLOEXEC);
        const ssize_t read = fd < 0 ? -1 : ::read(fd, line, sizeof line - 1);
        if (fd >= 0)
            ::close(fd);
        if (read <= 0)
            _exit(1);
        // The thread's name stands in parentheses and may itself contain one, so the last one
        // marks its end; the state letter follows after a space.
        const char* const nameEnd = std::strrchr(line, ')');
        if (nameEnd && nameEnd[1] == ' ' && nameEnd[2] == 'S')
            break;
    }
    ::kill(application, SIGSTOP);
    // 1500 ms become 1 s and 500,000,000 ns, as the second field must stay below a full second.
    // The stop signal went to the application alone, so this child keeps running and can wake it.
    const timespec stop = {stopMs / 1000, long(stopMs % 1000) * 1000000};
    nanosleep(&stop, nullptr);
    ::kill(application, SIGCONT);
    // Leaves without running the exit handlers or flushing the stream buffers that the child
    // inherited from the application.
    _exit(0);
}
