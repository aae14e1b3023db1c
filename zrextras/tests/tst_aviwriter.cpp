/*
 * Tests ZrAviWriter and the gwavi functions by recording short videos and reading the files back.
 * Pictures come from a seed, so a test can encode the expected frame bytes itself and compare them
 * with what the file holds. AviWalker turns a file into an AviWalk, checkLayout compares that with
 * the expected headers, frames and index, and checkWithOtherReaders asks ffprobe, ffmpeg and
 * mediainfo for a second opinion. The failure cases cap the file size or pass bad targets and
 * arguments, then look at the error text and at what is left on disk. File names are relative, so
 * the tests rely on init() having made a fresh folder the current one.
 */
#include "filebytes.h"
#include "filesizelimit.h"
#include "gwavi.h"
#include "pipewithreader.h"
#include "recordinglogger.h"
#include "zraviwriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <QTest>

#include <cerrno>
#include <cmath>
#include <memory>
#include <csignal>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Zr::ZrAviWriter;

// The tests compare whole error texts, so a changed wording in the writer has to be changed here
// too.
const QString NotOpened = QStringLiteral("Couldn't add frame for AVI! File is not opened");
const QString AlreadyOpened = QStringLiteral("AVI file already opened! First close it.");

// A picture with smooth parts and noise, different for every seed.
QImage sampleImage(const QSize& size, int seed)
{
    // The image starts with undefined pixels, which is fine because the loops set every one of
    // them.
    QImage image(size, QImage::Format_RGB32);
    // The generator is seeded by the argument alone, so two calls with the same size and seed give
    // equal pictures. Tests depend on this when they build a picture once for the writer and again
    // for the expected bytes.
    QRandomGenerator random{quint32(seed)};
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const int noise = random.bounded(48);
            image.setPixel(x, y, qRgb((x * 3 + seed * 40 + noise) & 255, (y * 2 + noise) & 255,
                                      ((x ^ y) + seed * 17) & 255));
        }
    }
    return image;
}

// Encodes with QImage::save into memory. Comparing the result with a frame from the file holds
// only while the writer encodes with the same format and quality; -1 selects the default quality
// of Qt's image handler.
QByteArray encoded(const QImage& image, const char* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// A path no one can create a file at, not even root: below a regular file.
QString unwritablePath()
{
    // Opening for writing creates the file, and the destructor closes it on return. A path below
    // it then fails with "Not a directory", an error that doesn't depend on permissions, which is
    // why it holds for root as well.
    QFile blocker(QStringLiteral("blocker"));
    blocker.open(QIODevice::WriteOnly);
    return QStringLiteral("blocker/out.avi");
}

// Everything in the test's folder, hidden entries included.
QStringList folderEntries()
{
    // Hidden lets a leftover temporary file with a leading dot show up, and System lists pipes,
    // which a plain file listing leaves out. Sorting by name lets callers compare with a fixed
    // list.
    return QDir::current().entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                             | QDir::NoDotAndDotDot,
                                     QDir::Name);
}

// One 16-byte record of the idx1 chunk, with its four fields in file order. The offset is compared
// with AviWalk::frameOffsets, so it counts from the 'movi' code and not from the start of the
// file.
struct IndexEntry
{
    QByteArray id;
    quint32 flags;
    quint32 offset;
    quint32 size;
};

// What a walk through the RIFF tree of an AVI file finds. error names the
// first broken rule: a size that does not fit its parent, a list that its
// chunks do not fill, a pad byte that is not zero.
struct AviWalk
{
    QString error;
    // The numbers start at zero, so a header chunk that is absent from the file shows up as a
    // mismatch in checkLayout and not as a walk error.
    quint32 usecPerFrame = 0, mainFlags = 0, totalFrames = 0, streams = 0, mainBuffer = 0;
    quint32 width = 0, height = 0;
    QByteArray streamType, handler;
    quint32 scale = 0, rate = 0, length = 0, streamBuffer = 0;
    quint32 bitmapSize = 0, bitmapWidth = 0, bitmapHeight = 0;
    QByteArray compression;
    QList<QByteArray> frames;
    // Position of each frame's chunk header, counted from the 'movi' code. It grows together with
    // frames, so both lists have the same length.
    QList<quint32> frameOffsets;
    QList<IndexEntry> index;
};

// Walks the tree by recursion: list() steps through the chunks of one list and calls itself for a
// nested LIST, while chunk() copies the fields of the known chunks into the result. The first
// error ends the walk at every level.
class AviWalker
{
public:
    // Only a reference is kept, so the byte array must outlive the walker; a temporary passed here
    // would be gone before a later call of walk().
    explicit AviWalker(const QByteArray& file) : m_file(file) {}

    AviWalk walk()
    {
        // The size field leaves out the 8 bytes of the 'RIFF' code and of the field itself, so a
        // file of 1000 bytes must say 992. The chunks begin at 12, after the form type at 8.
        if (fourcc(0) != "RIFF" || fourcc(8) != "AVI ")
            fail(QStringLiteral("no RIFF 'AVI ' form"));
        else if (u32(4) != quint32(m_file.size() - 8))
            fail(QStringLiteral("RIFF size %1 for a file of %2").arg(u32(4)).arg(m_file.size()));
        else
            list("AVI ", 12, m_file.size());
        return m_walk;
    }

private:
    QByteArray fourcc(qsizetype at) const { return m_file.mid(at, 4); }

    quint32 u32(qsizetype at) const
    {
        // Reading past the end gives 0 instead of touching foreign memory, so a cut-off file is
        // reported as a broken rule or a wrong value.
        return at + 4 <= m_file.size() ? qFromLittleEndian<quint32>(m_file.constData() + at) : 0;
    }

    void fail(const QString& why)
    {
        // Keeps the first error only. Outer lists may fail their own checks as a result of an
        // inner failure, and those messages would hide the cause.
        if (m_walk.error.isEmpty())
            m_walk.error = why;
    }

    void list(const QByteArray& type, qsizetype at, qsizetype end)
    {
        while (at < end && m_walk.error.isEmpty()) {
            const QByteArray id = fourcc(at);
            const quint32 size = u32(at + 4);
            const qsizetype data = at + 8;
            // Chunks are padded to an even length, and the size field doesn't count the pad byte.
            // A chunk at 12 with size 5 has its data at 20, its pad byte at 25 and its successor
            // at 26.
            const qsizetype next = data + size + (size & 1);
            // This has to come before the look at the pad byte: once next is known to lie within
            // the list, data + size is a valid position in the file. It also catches a header cut
            // off by the list's end, since next is at least at + 8.
            if (next > end)
                return fail(QStringLiteral("'%1' at %2 runs past its list").arg(id).arg(at));
            if ((size & 1) && m_file.at(data + size) != 0)
                return fail(QStringLiteral("pad byte of '%1' at %2 not zero").arg(id).arg(at));
            if (id == "LIST") {
                // Set before the recursion, because chunk() subtracts it from the position of
                // every frame it meets inside this list.
                if (fourcc(data) == "movi")
                    m_moviAt = data;
                // The list's own size covers its type code, so its chunks start 4 bytes into the
                // data and end at data + size, without the pad byte. A size below 4 skips the loop
                // and is caught by the check for a filled list.
                list(fourcc(data), data + 4, data + size);
            } else {
                chunk(type, id, data, size);
            }
            at = next;
        }
        // After an inner error the loop may also stop short of end; fail() then ignores this
        // second message.
        if (at != end)
            fail(QStringLiteral("list '%1' not filled by its chunks").arg(type));
    }

    // Picks the fields by the enclosing list's type and the chunk's id together. An unknown chunk
    // is passed over, except in movi, where anything but '00dc' is an error.
    void chunk(const QByteArray& list, const QByteArray& id, qsizetype at, quint32 size)
    {
        AviWalk& w = m_walk;
        if (list == "hdrl" && id == "avih") {
            // The size is checked first, so the fixed offsets below are known to lie inside this
            // chunk.
            if (size != 56)
                return fail(QStringLiteral("avih of %1 bytes").arg(size));
            w.usecPerFrame = u32(at);
            w.mainFlags = u32(at + 12);
            w.totalFrames = u32(at + 16);
            w.streams = u32(at + 24);
            w.mainBuffer = u32(at + 28);
            w.width = u32(at + 32);
            w.height = u32(at + 36);
        } else if (list == "strl" && id == "strh") {
            if (size != 56)
                return fail(QStringLiteral("strh of %1 bytes").arg(size));
            w.streamType = fourcc(at);
            w.handler = fourcc(at + 4);
            w.scale = u32(at + 20);
            w.rate = u32(at + 24);
            w.length = u32(at + 32);
            w.streamBuffer = u32(at + 36);
        } else if (list == "strl" && id == "strf") {
            w.bitmapSize = u32(at);
            w.bitmapWidth = u32(at + 4);
            w.bitmapHeight = u32(at + 8);
            w.compression = fourcc(at + 16);
        } else if (list == "movi") {
            if (id != "00dc")
                return fail(QStringLiteral("'%1' in movi").arg(id));
            w.frames.append(m_file.mid(at, size));
            // at points to the frame's data, and its header starts 8 bytes earlier. The first
            // frame directly after the 'movi' code gets offset 4; if it has 5 bytes, the next one
            // gets 4 + 8 + 6 = 18.
            w.frameOffsets.append(quint32(at - 8 - m_moviAt));
        } else if (list == "AVI " && id == "idx1") {
            // With a multiple of 16 the loop below reads whole entries only and never runs into
            // the next chunk.
            if (size % 16 != 0)
                return fail(QStringLiteral("idx1 of %1 bytes").arg(size));
            for (quint32 i = 0; i < size; i += 16)
                w.index.append({fourcc(at + i), u32(at + i + 4), u32(at + i + 8), u32(at + i + 12)});
        }
    }

    const QByteArray& m_file;
    qsizetype m_moviAt = 0;
    AviWalk m_walk;
};

// Checks every header count and size, each frame's bytes and the index.
void checkLayout(const QString& path, const QSize& size, quint32 fps,
                 const QList<QByteArray>& frames)
{
    // The walker refers to this array, so it needs a name and must live until the walk is done. A
    // QCOMPARE that fails here leaves only this function; a caller with more to do has to ask
    // QTest::currentTestFailed().
    const QByteArray file = fileBytes(path);
    const AviWalk w = AviWalker(file).walk();
    QCOMPARE(w.error, QString());
    // The largest frame counts its data alone, without chunk header and pad byte. Both buffer
    // sizes in the headers must equal it.
    quint32 largest = 0;
    for (const QByteArray& frame : frames)
        largest = qMax(largest, quint32(frame.size()));
    const auto count = quint32(frames.size());

    // The frame time is rounded to whole microseconds: 25 fps gives 40000, and 30 fps gives 33333
    // from 33333.3.
    QCOMPARE(w.usecPerFrame, quint32(std::lround(1e6 / fps)));
    // Only this bit of the main flags is looked at, while the flags of an index entry further down
    // must match as a whole.
    QCOMPARE(w.mainFlags & 0x10, 0x10u);
    QCOMPARE(w.totalFrames, count);
    QCOMPARE(w.streams, 1u);
    QCOMPARE(w.mainBuffer, largest);
    QCOMPARE(w.width, quint32(size.width()));
    QCOMPARE(w.height, quint32(size.height()));
    QCOMPARE(w.streamType, QByteArray("vids"));
    QCOMPARE(w.handler, QByteArray("MJPG"));
    QCOMPARE(w.scale, 1u);
    QCOMPARE(w.rate, fps);
    QCOMPARE(w.length, count);
    QCOMPARE(w.streamBuffer, largest);
    QCOMPARE(w.bitmapSize, 40u);
    QCOMPARE(w.bitmapWidth, quint32(size.width()));
    QCOMPARE(w.bitmapHeight, quint32(size.height()));
    QCOMPARE(w.compression, QByteArray("MJPG"));
    QCOMPARE(w.frames, frames);
    // The sizes must agree before the loop, which uses the index's length to address frames and
    // frameOffsets as well.
    QCOMPARE(w.index.size(), frames.size());
    for (qsizetype i = 0; i < w.index.size(); ++i) {
        QCOMPARE(w.index[i].id, QByteArray("00dc"));
        QCOMPARE(w.index[i].flags, 0x10u);
        // The entry must point at the chunk header of the frame with the same number, which also
        // proves that the index is in recording order.
        QCOMPARE(w.index[i].offset, w.frameOffsets[i]);
        QCOMPARE(w.index[i].size, quint32(frames[i].size()));
    }
}

// An exit code of -1 with empty output stands for a program that didn't start, crashed or ran out
// of time.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    Run result;
    // waitForFinished() also returns false when the program could not be started, so a tool that
    // isn't installed ends here after no long wait. The limit is 60000 ms.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// Returns one "key=value" line for each requested entry of the first video stream. The two count
// options make ffprobe read and decode the whole stream, so its counts don't come from the headers
// alone.
QStringList ffprobe(const QString& path, const QString& entries)
{
    const Run result = run(QStringLiteral("ffprobe"),
                           {QStringLiteral("-v"), QStringLiteral("error"),
                            QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                            QStringLiteral("-count_frames"), QStringLiteral("-count_packets"),
                            QStringLiteral("-show_entries"), entries, QStringLiteral("-of"),
                            QStringLiteral("default=nw=1"), path});
    return QString::fromUtf8(result.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// What ffprobe, ffmpeg and mediainfo make of a file of count header-sized frames.
void checkWithOtherReaders(const QString& path, const QSize& size, quint32 fps,
                           const QList<QByteArray>& frames)
{
    // These readers report no packet for a frame without data, although the headers count it. With
    // three frames of which the second is empty, nb_frames is 3, while two frames and two packets
    // are read.
    QStringList packets;
    qsizetype count = 0;
    for (const QByteArray& frame : frames) {
        if (!frame.isEmpty()) {
            packets.append(QStringLiteral("size=%1").arg(frame.size()));
            ++count;
        }
    }
    // The lists are compared line by line, so the entries stand in the order in which ffprobe
    // prints them, whatever order the request has.
    const QStringList stream = {
        QStringLiteral("codec_name=mjpeg"),
        QStringLiteral("codec_tag_string=MJPG"),
        QStringLiteral("width=%1").arg(size.width()),
        QStringLiteral("height=%1").arg(size.height()),
        QStringLiteral("r_frame_rate=%1/1").arg(fps),
        QStringLiteral("nb_frames=%1").arg(frames.size()),
        QStringLiteral("nb_read_frames=%1").arg(count),
        QStringLiteral("nb_read_packets=%1").arg(count),
    };
    QCOMPARE(ffprobe(path,
                     QStringLiteral("stream=codec_name,codec_tag_string,width,height,"
                                    "r_frame_rate,nb_frames,nb_read_frames,nb_read_packets")),
             stream);
    QCOMPARE(ffprobe(path, QStringLiteral("packet=size")), packets);

    // The null output decodes every frame and throws the pictures away; -xerror makes ffmpeg stop
    // with a failure at the first error.
    const Run decode = run(QStringLiteral("ffmpeg"),
                           {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-xerror"),
                            QStringLiteral("-i"), path, QStringLiteral("-f"),
                            QStringLiteral("null"), QStringLiteral("-")});
    QCOMPARE(decode.err, QByteArray());
    // The empty error output above would also result from an ffmpeg that never ran; only the exit
    // code tells the two apart.
    QCOMPARE(decode.exitCode, 0);

    const Run info = run(QStringLiteral("mediainfo"),
                         {QStringLiteral("--Inform=Video;%Width% %Height% %FrameCount% "
                                         "%FrameRate% %CodecID%"),
                          path});
    // mediainfo prints the frame rate with three decimals, hence the fixed ".000" after a whole
    // fps: "320 240 12 30.000 MJPG".
    QCOMPARE(QString::fromUtf8(info.out).trimmed(), QStringLiteral("%1 %2 %3 %4.000 MJPG")
                                                       .arg(size.width())
                                                       .arg(size.height())
                                                       .arg(frames.size())
                                                       .arg(fps));
}

enum class Op { Open, OpenUnwritable, Add, Close };

// One call on the writer and what must be true right after it: the call's result, isOpened() and
// frameCount(). The count is the writer's own, which outlives the recording.
struct Step
{
    Op op;
    bool result;
    bool opened;
    quint64 frames;
    QString error; // the last error after a refused step; %1 is the file name
};

using Steps = QList<Step>;

} // namespace

// The macro specialises a Qt template, which can't be done inside another namespace. That is why
// the unnamed namespace is closed before it and opened again after it.
Q_DECLARE_METATYPE(Steps)

namespace {

// Qt Test calls init() and cleanup() around every data row too, not just around each function, so
// rows can't see each other's files. The first tests go through the writer's public calls; those
// beginning with "kit" call the gwavi functions directly.
class tst_AviWriter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void newWriter();
    void states_data();
    void states();
    void validFiles_data();
    void validFiles();
    void settingsReadAtOpen();
    void imageEncodedAtItsOwnSize();
    void unknownFormatGivesEmptyFrame();
    void destructorFinishesFile();
    void writeFailures();
    void failedRecordingKeepsOldFile_data();
    void failedRecordingKeepsOldFile();
    void failedOpenSaysWhy_data();
    void failedOpenSaysWhy();
    void specialFileAtTargetIsKept();
    void recordingReplacesOldFile();
    void killedRecordingKeepsOldFile();
    void kitErrorTexts_data();
    void kitErrorTexts();
    void kitRefusesToOpen_data();
    void kitRefusesToOpen();
    void kitFrameArguments();
    void kitRefusesAllAfterAFailedWrite();
    void kitRefusesFramePast2GiB();

private:
    QString m_previousFolder;
    // Held by pointer because every test needs a new folder; resetting it deletes the old one with
    // its contents.
    std::unique_ptr<QTemporaryDir> m_folder;
};

// Each test works in a folder of its own, so it can tell what it left there.
void tst_AviWriter::init()
{
    m_previousFolder = QDir::currentPath();
    // The template is made from the absolute current path, so the folder's path stays right after
    // the change of directory below.
    m_folder = std::make_unique<QTemporaryDir>(QDir::current().filePath(QStringLiteral("test-XXXXXX")));
    QVERIFY(m_folder->isValid());
    QVERIFY(QDir::setCurrent(m_folder->path()));
}

void tst_AviWriter::cleanup()
{
    // The old folder is restored before the temporary one is deleted. In the other order the
    // process would stand in a folder that no longer exists, and the next init() starts from the
    // current path.
    QDir::setCurrent(m_previousFolder);
    m_folder.reset();
}

// These defaults matter beyond this test: others open a writer without setting size or rate and
// expect 640x480 at 25 fps in the file.
void tst_AviWriter::newWriter()
{
    const ZrAviWriter writer;
    QCOMPARE(writer.width(), 640u);
    QCOMPARE(writer.height(), 480u);
    QCOMPARE(writer.resolution(), QSize(640, 480));
    QCOMPARE(writer.codec(), QStringLiteral("MJPG"));
    QCOMPARE(writer.fps(), 25u);
    QCOMPARE(writer.frameCount(), quint64(0));
    QVERIFY(!writer.isOpened());
    QCOMPARE(writer.filename(), QString());
    QCOMPARE(ZrAviWriter::className(), QStringLiteral("ZrAviWriter"));
}

void tst_AviWriter::states_data()
{
    QTest::addColumn<Steps>("steps");
    // The %1 stays in the text here and is filled by states() with the file name the writer has at
    // that step.
    const QString openFailed = QStringLiteral("Couldn't open AVI file: '%1'! Error: Not a directory");

    QTest::newRow("add while closed") << Steps{{Op::Add, false, false, 0, NotOpened}};
    QTest::newRow("close while closed") << Steps{{Op::Close, true, false, 0, {}}};
    QTest::newRow("close after a refusal")
        << Steps{{Op::Add, false, false, 0, NotOpened}, {Op::Close, true, false, 0, {}}};
    QTest::newRow("open after a failed open")
        << Steps{{Op::OpenUnwritable, false, false, 0, openFailed},
                 {Op::Open, true, true, 0, {}},
                 {Op::Close, true, false, 0, {}}};
    // The refused second open must leave the running recording alone: it stays open, takes the
    // next frame and closes normally. The last step shows that closing again succeeds and keeps
    // the count at 1.
    QTest::newRow("open twice keeps the first file")
        << Steps{{Op::Open, true, true, 0, {}},
                 {Op::Open, false, true, 0, AlreadyOpened},
                 {Op::Add, true, true, 1, {}},
                 {Op::Close, true, false, 1, {}},
                 {Op::Close, true, false, 1, {}}};
    QTest::newRow("count kept by close, reset by open")
        << Steps{{Op::Open, true, true, 0, {}},  {Op::Add, true, true, 1, {}},
                 {Op::Add, true, true, 2, {}},   {Op::Add, true, true, 3, {}},
                 {Op::Close, true, false, 3, {}}, {Op::Add, false, false, 3, NotOpened},
                 {Op::Open, true, true, 0, {}}};
    // The count is reset by an open that succeeds, not by the attempt: after one recorded frame it
    // is still 1 when the unwritable path has been refused.
    QTest::newRow("failed open keeps the count")
        << Steps{{Op::Open, true, true, 0, {}},
                 {Op::Add, true, true, 1, {}},
                 {Op::Close, true, false, 1, {}},
                 {Op::OpenUnwritable, false, false, 1, openFailed},
                 {Op::Add, false, false, 1, NotOpened}};
}

// Plays the steps on a single writer, so each one starts from the state the previous ones left
// behind, and checks result, state, count, error text and log after every step.
void tst_AviWriter::states()
{
    QFETCH(Steps, steps);
    RecordingLogger logger;
    ZrAviWriter writer;
    writer.setLogger(&logger);
    const QImage image = sampleImage(QSize(640, 480), 1);
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        bool result = false;
        switch (step.op) {
        case Op::Open:
            writer.setFilename(QStringLiteral("state.avi"));
            result = writer.open();
            break;
        case Op::OpenUnwritable:
            writer.setFilename(unwritablePath());
            result = writer.open();
            break;
        case Op::Add:
            result = writer.addFrame(image, QStringLiteral("JPG"), -1);
            break;
        case Op::Close:
            result = writer.close();
            break;
        }
        const QByteArray where = QByteArray("step ") + QByteArray::number(i);
        QVERIFY2(result == step.result, where);
        QVERIFY2(writer.isOpened() == step.opened, where);
        QVERIFY2(writer.frameCount() == step.frames, where);
        // A success leaves no earlier refusal behind.
        if (step.result) {
            QVERIFY2(writer.lastErrorStr().isEmpty(), where + ": " + writer.lastErrorStr().toUtf8());
        } else {
            // arg() on a text without a place marker prints a Qt warning, so it is called only for
            // the texts that have one.
            const QString error = step.error.contains(QLatin1String("%1"))
                                      ? step.error.arg(writer.filename())
                                      : step.error;
            QCOMPARE(writer.lastErrorStr(), error);
            QVERIFY(logger.contains(error, QtCriticalMsg));
        }
    }
    // There must be exactly one logged problem for each refused step: a refusal logged twice or a
    // success that logs a problem breaks the sum.
    QCOMPARE(logger.problems().size(),
             std::count_if(steps.cbegin(), steps.cend(), [](const Step& s) { return !s.result; }));
}

void tst_AviWriter::validFiles_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<quint32>("fps");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("quality");

    QTest::newRow("one frame at 25 fps") << QSize(64, 48) << 25u << 1 << -1;
    // The odd size and the rate of 1 fps test the edges: the frame time is a full 1000000
    // microseconds, and neither side of the picture is a multiple of a JPEG block.
    QTest::newRow("7 frames at 1 fps, odd size") << QSize(33, 17) << 1u << 7 << 75;
    QTest::newRow("12 frames at 30 fps, quality 90") << QSize(320, 240) << 30u << 12 << 90;
}

void tst_AviWriter::validFiles()
{
    QFETCH(QSize, size);
    QFETCH(quint32, fps);
    QFETCH(int, count);
    QFETCH(int, quality);

    const QString path = QStringLiteral("valid.avi");
    QList<QByteArray> frames;
    {
        ZrAviWriter writer;
        writer.setFilename(path);
        writer.setResolution(size);
        writer.setFps(fps);
        QVERIFY(writer.open());
        for (int i = 0; i < count; ++i) {
            const QImage image = sampleImage(size, i);
            // The expected bytes are made from the very image the writer gets, with the same
            // format and quality.
            frames.append(encoded(image, "JPG", quality));
            QVERIFY(writer.addFrame(image, QStringLiteral("JPG"), quality));
        }
        QVERIFY(writer.close());
        QCOMPARE(writer.frameCount(), quint64(count));
    }
    checkLayout(path, size, fps, frames);
    // A failed comparison in checkLayout returns from there only. Without this check the external
    // programs would still be run on a file already known to be wrong.
    if (QTest::currentTestFailed())
        return;
    checkWithOtherReaders(path, size, fps, frames);
}

// Changes name, size and rate while a recording is open. The running file must keep the values
// from open(): it is first.avi with 640x480 at 25 fps, and second.avi is never created.
void tst_AviWriter::settingsReadAtOpen()
{
    ZrAviWriter writer;
    writer.setFilename(QStringLiteral("first.avi"));
    QVERIFY(writer.open());
    writer.setFilename(QStringLiteral("second.avi"));
    writer.setResolution(QSize(320, 200));
    writer.setFps(10);
    QList<QByteArray> frames;
    for (int i = 0; i < 2; ++i) {
        const QImage image = sampleImage(QSize(640, 480), i);
        frames.append(encoded(image, "JPG", -1));
        QVERIFY(writer.addFrame(image, QStringLiteral("JPG"), -1));
    }
    QVERIFY(writer.close());
    QVERIFY(!QFile::exists(QStringLiteral("second.avi")));
    checkLayout(QStringLiteral("first.avi"), QSize(640, 480), 25, frames);
}

void tst_AviWriter::imageEncodedAtItsOwnSize()
{
    ZrAviWriter writer;
    writer.setFilename(QStringLiteral("small.avi"));
    QVERIFY(writer.open());
    const QImage image = sampleImage(QSize(320, 200), 3);
    QVERIFY(writer.addFrame(image, QStringLiteral("JPG"), -1));
    QVERIFY(writer.close());
    const QByteArray frame = encoded(image, "JPG", -1);
    // The headers keep the recording's 640x480 although the only frame is 320x200: the writer
    // neither scales the picture nor adapts the headers. The other readers aren't asked here, as
    // they are meant for header-sized frames.
    checkLayout(writer.filename(), QSize(640, 480), 25, {frame});
    QCOMPARE(QImage::fromData(frame).size(), QSize(320, 200));
}

void tst_AviWriter::unknownFormatGivesEmptyFrame()
{
    const QSize size(160, 120);
    ZrAviWriter writer;
    writer.setFilename(QStringLiteral("gap.avi"));
    writer.setResolution(size);
    QVERIFY(writer.open());
    const QImage first = sampleImage(size, 1);
    const QImage last = sampleImage(size, 2);
    QVERIFY(writer.addFrame(first, QStringLiteral("JPG"), -1));
    // An unknown format yields no bytes, yet the call succeeds and the frame counts. The file gets
    // an 8-byte chunk header of size 0 and an index entry for it, so the following frame's offset
    // is just 8 higher than the gap's.
    QVERIFY(writer.addFrame(first, QStringLiteral("NO-SUCH-FORMAT"), -1));
    QVERIFY(writer.addFrame(last, QStringLiteral("JPG"), -1));
    QCOMPARE(writer.frameCount(), quint64(3));
    QVERIFY(writer.close());
    const QList<QByteArray> frames = {encoded(first, "JPG", -1), QByteArray(),
                                      encoded(last, "JPG", -1)};
    checkLayout(writer.filename(), size, 25, frames);
    if (QTest::currentTestFailed())
        return;
    checkWithOtherReaders(writer.filename(), size, 25, frames);
}

// The inner block destroys the writer without close(), and the file must be complete all the same.
// The PNG frames also show that the format is passed through, while checkLayout still expects the
// MJPG code in the headers.
void tst_AviWriter::destructorFinishesFile()
{
    const QSize size(64, 48);
    QList<QByteArray> frames;
    {
        ZrAviWriter writer;
        writer.setFilename(QStringLiteral("unclosed.avi"));
        writer.setResolution(size);
        QVERIFY(writer.open());
        for (int i = 0; i < 2; ++i) {
            frames.append(encoded(sampleImage(size, i), "PNG", -1));
            QVERIFY(writer.addFrame(sampleImage(size, i), QStringLiteral("PNG"), -1));
        }
    }
    checkLayout(QStringLiteral("unclosed.avi"), size, 25, frames);
}

void tst_AviWriter::writeFailures()
{
    const QImage small = sampleImage(QSize(64, 48), 4);
    const QImage large = sampleImage(QSize(640, 480), 5);
    const QByteArray first = encoded(small, "JPG", -1);
    RecordingLogger logger;
    ZrAviWriter writer;
    writer.setLogger(&logger);
    writer.setFilename(QStringLiteral("limited%2.avi"));
    {
        // Room for the headers, the first frame and its index only; the name
        // looks like a placeholder and stays as it is.
        const FileSizeLimit limit(224 + 8 + first.size() + 100);
        QVERIFY(writer.open());
        QVERIFY(writer.addFrame(small, QStringLiteral("JPG"), -1));
        // The refused frame ends the recording by itself: the writer is no longer open, the next
        // frame gets the "not opened" error, and close() succeeds as on any closed writer. The
        // count stays at the one frame that was taken.
        QVERIFY(!writer.addFrame(large, QStringLiteral("JPG"), 90));
        QCOMPARE(writer.lastErrorStr(),
                 QStringLiteral("Couldn't add frame for AVI file: 'limited%2.avi'! Error: File too "
                                "large. The recording is dropped, the file is left as it was!"));
        QCOMPARE(writer.frameCount(), quint64(1));
        QVERIFY(!writer.isOpened());
        QVERIFY(!writer.addFrame(small, QStringLiteral("JPG"), -1));
        QCOMPARE(writer.lastErrorStr(), NotOpened);
        QVERIFY(writer.close());

        // At 100 bytes not even the 224 bytes of headers fit, so open() is the call that fails.
        // This limit is declared later than the outer one and therefore destroyed before it.
        const FileSizeLimit tiny(100);
        writer.setFilename(QStringLiteral("tiny.avi"));
        QVERIFY(!writer.open());
        QCOMPARE(writer.lastErrorStr(), QStringLiteral("Couldn't open AVI file: 'tiny.avi'! Error: File too large"));
    }
    // The three are the frame that didn't fit, the frame offered to the closed writer and the
    // failed open. The successful close() in between adds none.
    QCOMPARE(logger.problems().size(), 3);
    QCOMPARE(folderEntries(), QStringList());

    // A device is no file to replace: it is refused, not written to.
    if (QFile::exists(QStringLiteral("/dev/full"))) {
        // Writes to this device fail for lack of space, so an error that names the file's kind
        // shows that the writer refused it before trying to write.
        writer.setFilename(QStringLiteral("/dev/full"));
        QVERIFY(!writer.open());
        QCOMPARE(writer.lastErrorStr(), QStringLiteral("Couldn't open AVI file: '/dev/full'! Error: It is not a regular file."));
        QVERIFY(QFileInfo(QStringLiteral("/dev/full")).exists());
    }
}

// The video goes to a new file beside the old one, renamed over it on close:
// a disk that fills at any step leaves the old file's bytes and no new file.
void tst_AviWriter::failedRecordingKeepsOldFile_data()
{
    // The size limit is the end of the written frames plus slack. An index needs 8 bytes and 16
    // more for each frame, and the rows place the limit around that sum: for two frames it is 40
    // bytes, and a slack of 39 makes close() fail by a single byte.
    QTest::addColumn<int>("written");
    QTest::addColumn<int>("slack");
    QTest::addColumn<QString>("error");

    const QString frameError = QStringLiteral(
            "Couldn't add frame for AVI file: 'old.avi'! Error: File too large. The recording is "
            "dropped, the file is left as it was!");
    QTest::newRow("headers do not fit")
            << 0 << -100 << QStringLiteral("Couldn't open AVI file: 'old.avi'! Error: File too large");
    QTest::newRow("first frame does not fit") << 0 << 8 + 16 << frameError;
    QTest::newRow("sixth frame does not fit") << 5 << 8 + 16 * 6 << frameError;
    QTest::newRow("index does not fit")
            << 2 << 8 + 16 * 2 - 1
            << QStringLiteral("Couldn't close AVI file: 'old.avi'! Error: File too large. The "
                              "recording is dropped, the file is left as it was!");
}

void tst_AviWriter::failedRecordingKeepsOldFile()
{
    QFETCH(int, written);
    QFETCH(int, slack);
    QFETCH(QString, error);

    const QByteArray old(5000, 'o');
    QVERIFY(writeFileBytes(QStringLiteral("old.avi"), old));
    const QSize size(160, 120);
    // Adds up where the last fitting frame ends: the headers, then for each frame its chunk
    // header, data and pad byte. A frame of 1001 bytes adds 8 + 1001 + 1 = 1010.
    qint64 end = 224;
    for (int i = 0; i < written; ++i) {
        const qsizetype bytes = encoded(sampleImage(size, i), "JPG", -1).size();
        end += 8 + bytes + (bytes & 1);
    }
    RecordingLogger logger;
    ZrAviWriter writer;
    writer.setLogger(&logger);
    writer.setFilename(QStringLiteral("old.avi"));
    writer.setResolution(size);
    bool failed = false;
    {
        const FileSizeLimit limit(rlim_t(end + slack));
        failed = !writer.open();
        for (int i = 0; i < written && !failed; ++i)
            QVERIFY(writer.addFrame(sampleImage(size, i), QStringLiteral("JPG"), -1));
        // Less slack than the index needs means that close() is the step to fail; otherwise the
        // extra frame is. With five frames the index needs 88 bytes, and the slack of 104 leads to
        // a sixth addFrame(). If open() has failed already, neither is tried.
        if (!failed && slack < 8 + 16 * written)
            failed = !writer.close();
        else if (!failed)
            failed = !writer.addFrame(sampleImage(size, written), QStringLiteral("JPG"), -1);
    }
    QVERIFY(failed);
    QVERIFY(!writer.isOpened());
    QCOMPARE(writer.lastErrorStr(), error);
    // Read after the inner block, when the limit is gone. Both the old bytes and the folder's
    // listing matter: the failed recording may leave neither a changed file nor a second one.
    QCOMPARE(fileBytes(QStringLiteral("old.avi")), old);
    QCOMPARE(folderEntries(), QStringList{QStringLiteral("old.avi")});
}

// A folder that is not there and a writer the kit refuses are told apart
// from a full disk.
void tst_AviWriter::failedOpenSaysWhy_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<uint>("fps");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing folder") << "missing/out.avi" << 25u << "No such file or directory";
    // A rate of 0 is turned down by the kit, whose own error text then appears as the reason. The
    // folder must still be empty afterwards.
    QTest::newRow("no frame rate") << "out.avi" << 0u << "invalid argument";
}

void tst_AviWriter::failedOpenSaysWhy()
{
    QFETCH(QString, file);
    QFETCH(uint, fps);
    QFETCH(QString, reason);
    RecordingLogger logger;
    ZrAviWriter writer;
    writer.setLogger(&logger);
    writer.setFilename(file);
    writer.setFps(fps);
    QVERIFY(!writer.open());
    QCOMPARE(writer.lastErrorStr(),
             QStringLiteral("Couldn't open AVI file: '%1'! Error: %2").arg(file, reason));
    QCOMPARE(folderEntries(), QStringList());
}

// What stands at the name and is no regular file is refused before a byte
// is written, and stays.
void tst_AviWriter::specialFileAtTargetIsKept()
{
    RecordingLogger logger;
    ZrAviWriter writer;
    writer.setLogger(&logger);
    const PipeWithReader pipe(QStringLiteral("pipe.avi"));
    QVERIFY(pipe.isValid());
    writer.setFilename(QStringLiteral("pipe.avi"));
    QVERIFY(!writer.open());
    QCOMPARE(writer.lastErrorStr(), QStringLiteral("Couldn't open AVI file: 'pipe.avi'! Error: It is not a regular file."));
    QVERIFY(pipe.isUntouched());

    QVERIFY(QDir().mkdir(QStringLiteral("folder.avi")));
    writer.setFilename(QStringLiteral("folder.avi"));
    QVERIFY(!writer.open());
    QCOMPARE(writer.lastErrorStr(), QStringLiteral("Couldn't open AVI file: 'folder.avi'! Error: It is not a regular file."));
    QVERIFY(QFileInfo(QStringLiteral("folder.avi")).isDir());
    // The pipe is listed because folderEntries() asks for system entries. Both targets are still
    // there and no temporary file has joined them.
    QCOMPARE(folderEntries(), (QStringList{QStringLiteral("folder.avi"), QStringLiteral("pipe.avi")}));
}

// A recording that succeeds replaces the old file, keeping its permissions.
void tst_AviWriter::recordingReplacesOldFile()
{
    QVERIFY(writeFileBytes(QStringLiteral("old.avi"), QByteArray(5000, 'o')));
    // Read access for others but not for the group is an unusual mix, so a file made with default
    // permissions would hardly pass by chance.
    QVERIFY(QFile::setPermissions(QStringLiteral("old.avi"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    const QSize size(64, 48);
    ZrAviWriter writer;
    writer.setFilename(QStringLiteral("old.avi"));
    writer.setResolution(size);
    QVERIFY(writer.open());
    QVERIFY(writer.addFrame(sampleImage(size, 1), QStringLiteral("JPG"), -1));
    // Checked while the recording is open and already has a frame: until close() a reader still
    // sees the old video.
    QCOMPARE(fileBytes(QStringLiteral("old.avi")), QByteArray(5000, 'o'));
    QVERIFY(writer.close());
    checkLayout(QStringLiteral("old.avi"), size, 25, {encoded(sampleImage(size, 1), "JPG", -1)});
    // Qt reports the rights of the current user next to those of the owner. The test owns the
    // file, so the user flags come back although only the owner's were set.
    QCOMPARE(QFile::permissions(QStringLiteral("old.avi")),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadUser
                     | QFile::WriteUser);
    QCOMPARE(folderEntries(), QStringList{QStringLiteral("old.avi")});
}

// A process that the file-size limit's signal kills part way (its default)
// never reaches the rename: the old file stays whole.
void tst_AviWriter::killedRecordingKeepsOldFile()
{
    const QByteArray old(5000, 'o');
    QVERIFY(writeFileBytes(QStringLiteral("old.avi"), old));
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // A child inherits ignored signals over fork(), and with this one ignored a write past the
        // limit would merely return an error. The default action is needed to kill the process in
        // the middle of a write.
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{20000, 20000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ZrAviWriter writer;
        writer.setFilename(QStringLiteral("old.avi"));
        writer.setResolution(QSize(160, 120));
        writer.open();
        // Offers far more frames than 20000 bytes can hold. Should the limit not strike, _exit()
        // ends the child with code 0, which fails the parent's signal check, and it skips the exit
        // handlers copied from the test process.
        for (int i = 0; i < 100; ++i)
            writer.addFrame(sampleImage(QSize(160, 120), i), QStringLiteral("JPG"), -1);
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGXFSZ);
    // Only the old file is compared, not the folder: a killed process gets no chance to clean up,
    // so an unfinished file may remain beside it.
    QCOMPARE(fileBytes(QStringLiteral("old.avi")), old);
}

void tst_AviWriter::kitErrorTexts_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");
    QTest::newRow("ok") << int(GWAVI_OK) << "no error";
    QTest::newRow("argument") << int(GWAVI_ERROR_ARGUMENT) << "invalid argument";
    QTest::newRow("too large") << int(GWAVI_ERROR_TOO_LARGE) << "the file would exceed 2 GiB";
    QTest::newRow("write") << int(GWAVI_ERROR_WRITE) << "the file could not be written";
    // 99 is none of the codes listed above, so it must get the fallback text.
    QTest::newRow("unknown") << 99 << "unknown error";
}

void tst_AviWriter::kitErrorTexts()
{
    QFETCH(int, error);
    QFETCH(QString, text);
    QCOMPARE(QString::fromLatin1(gwavi_error_text(error)), text);
}

void tst_AviWriter::kitRefusesToOpen_data()
{
    QTest::addColumn<bool>("badDescriptor");
    QTest::addColumn<QByteArray>("fourcc");
    // A flag of its own is needed because constData() of a null QByteArray points to an empty
    // string and is never a null pointer. Without it "no code" would repeat the "empty code" row.
    QTest::addColumn<bool>("nullFourcc");
    QTest::addColumn<unsigned int>("fps");

    QTest::newRow("fps 0") << false << QByteArray("MJPG") << false << 0u;
    QTest::newRow("three-byte code") << false << QByteArray("MJP") << false << 25u;
    QTest::newRow("five-byte code") << false << QByteArray("MJPGX") << false << 25u;
    QTest::newRow("empty code") << false << QByteArray("") << false << 25u;
    QTest::newRow("no code") << false << QByteArray() << true << 25u;
    QTest::newRow("no descriptor") << true << QByteArray("MJPG") << false << 25u;
}

void tst_AviWriter::kitRefusesToOpen()
{
    QFETCH(bool, badDescriptor);
    QFETCH(QByteArray, fourcc);
    QFETCH(bool, nullFourcc);
    QFETCH(unsigned int, fps);
    QFile file(QStringLiteral("refused.avi"));
    // The kit writes through the descriptor, past QFile, so the file is opened without a buffer of
    // Qt's own.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    QVERIFY(!gwavi_open(badDescriptor ? -1 : file.handle(), 64, 48,
                        nullFourcc ? nullptr : fourcc.constData(), fps));
    file.close();
    // The file must still be empty: the arguments are checked before the first header byte is
    // written.
    QCOMPARE(fileBytes(QStringLiteral("refused.avi")), QByteArray());
}

void tst_AviWriter::kitFrameArguments()
{
    const unsigned char byte = 0xFF;
    QCOMPARE(gwavi_add_frame(nullptr, &byte, 1), int(GWAVI_ERROR_ARGUMENT));
    QCOMPARE(gwavi_close(nullptr), int(GWAVI_ERROR_ARGUMENT));

    QFile file(QStringLiteral("arguments.avi"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    gwavi_t* avi = gwavi_open(file.handle(), 64, 48, "MJPG", 25);
    QVERIFY(avi);
    // A null pointer is refused only when it comes with a length; with length 0 it is a valid
    // empty frame. Unlike a failed write, a refused argument does no harm to the recording: the
    // next frames are taken and the file holds exactly those two.
    QCOMPARE(gwavi_add_frame(avi, nullptr, 5), int(GWAVI_ERROR_ARGUMENT));
    QCOMPARE(gwavi_add_frame(avi, nullptr, 0), int(GWAVI_OK));
    QCOMPARE(gwavi_add_frame(avi, &byte, 1), int(GWAVI_OK));
    QCOMPARE(gwavi_close(avi), int(GWAVI_OK));
    file.close();
    checkLayout(QStringLiteral("arguments.avi"), QSize(64, 48), 25,
                {QByteArray(), QByteArray(1, char(byte))});
}

// A write that fails leaves the file's end unknown: no later frame is
// appended and closing reports the first failure's cause.
void tst_AviWriter::kitRefusesAllAfterAFailedWrite()
{
    QFile file(QStringLiteral("failed.avi"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray large(4000, 'x');
    const unsigned char byte = 1;
    int systemError = 0;
    {
        // 1000 bytes leave room for the 224 bytes of headers, so opening works and the 4000-byte
        // frame is the first write to fail.
        const FileSizeLimit limit(1000);
        gwavi_t* avi = gwavi_open(file.handle(), 64, 48, "MJPG", 25);
        QVERIFY(avi);
        QCOMPARE(gwavi_add_frame(avi, reinterpret_cast<const unsigned char*>(large.constData()),
                                 size_t(large.size())),
                 int(GWAVI_ERROR_WRITE));
        // A single byte might still fit below the limit, but the earlier failure alone is reason
        // enough to refuse it.
        QCOMPARE(gwavi_add_frame(avi, &byte, 1), int(GWAVI_ERROR_WRITE));
        QCOMPARE(gwavi_close_status(avi, &systemError), int(GWAVI_ERROR_WRITE));
    }
    // The system's error number comes from the oversized frame and must still be available when
    // the recording is closed.
    QCOMPARE(systemError, EFBIG);
}

// The refused frames are real memory (untouched zero pages), so a writer that
// did not refuse them would write them. The limit counts the frame's chunk,
// its pad byte and the index that closing adds.
void tst_AviWriter::kitRefusesFramePast2GiB()
{
    constexpr size_t TwoGiB = size_t(1) << 31;
    // Mapped as large as the longest length tried below. The pages are read-only and reserve no
    // swap space, so the mapping costs next to nothing as long as nobody reads it.
    void* memory = mmap(nullptr, TwoGiB + 2, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                        -1, 0);
    QVERIFY(memory != MAP_FAILED);
    const auto* huge = static_cast<const unsigned char*>(memory);

    const QByteArray first = encoded(sampleImage(QSize(64, 48), 1), "JPG", -1);
    const QByteArray last = encoded(sampleImage(QSize(64, 48), 2), "JPG", -1);
    QFile file(QStringLiteral("limit.avi"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    gwavi_t* avi = gwavi_open(file.handle(), 64, 48, "MJPG", 25);
    QVERIFY(avi);
    QCOMPARE(gwavi_add_frame(avi, reinterpret_cast<const unsigned char*>(first.constData()),
                             size_t(first.size())),
             int(GWAVI_OK));
    // Headers, the first chunk, the next chunk's header, the index of two.
    const size_t used = 224 + 8 + size_t(first.size() + (first.size() & 1)) + 8 + 8 + 2 * 16;
    // With a first frame of 1000 bytes, used is 224 + 8 + 1000 + 8 + 8 + 32 = 1280 and room is
    // 2147482368. The sum is always even, so room is too: room + 1 needs a pad byte and ends as
    // far over the limit as room + 2. The last two lengths no longer fit a signed 32-bit number.
    const size_t room = TwoGiB - used;
    for (size_t len : {room + 1, room + 2, TwoGiB, TwoGiB + 2})
        QCOMPARE(gwavi_add_frame(avi, huge, len), int(GWAVI_ERROR_TOO_LARGE));
    munmap(memory, TwoGiB + 2);

    // A refused length must leave no trace: the small frame is still accepted, and the finished
    // file has two frames and two index entries.
    QCOMPARE(gwavi_add_frame(avi, reinterpret_cast<const unsigned char*>(last.constData()),
                             size_t(last.size())),
             int(GWAVI_OK));
    QCOMPARE(gwavi_close(avi), int(GWAVI_OK));
    file.close();
    checkLayout(QStringLiteral("limit.avi"), QSize(64, 48), 25, {first, last});
}

#include "tst_aviwriter.moc"

} // namespace

// Starts the tests with a QCoreApplication, which is enough for QImage, so no display is needed.
QTEST_GUILESS_MAIN(tst_AviWriter)
