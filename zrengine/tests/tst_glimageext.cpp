/*
 * Checks how file contents become a list of QImage pointers, whether they hold a still image, a
 * video or neither, and which error text comes back when they fail. Many tests enter at
 * loaderForGlImages and leave the freeing to releaserForGlImages. Others call
 * imagesFromFrameSource with a scripted source, or with a ZrAvFrameSource that has tight limits,
 * and delete the images themselves. Clips are made while the tests run, and decoded frames are
 * compared with reference frames within a tolerance, since video coding loses detail.
 */
#include "filebytes.h"
#include "testutil.h"
#include "testutil_video.h"
#include "zravframesource.h"
#include "zrfileloader.h"
#include "zrglimageext.h"
#include "zrimageext.h"
#include "zrvideodecoderprocess.h"
#include "zrvideoframesource.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QTcpServer>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

using namespace Zr;

// The reason given for content that does not open as a video. A frame source returns it bare, and
// the loader sets it into a longer message with the path and the format.
const QString notAVideo = QStringLiteral("Media format is not a video or not seekable!");

// Plays a fixed list of frames, or fails where told to.
class FakeFrameSource : public ZrVideoFrameSource
{
public:
    // Returned by open. An empty text means success, here and in playError.
    QString openError;
    QList<QImage> frames;
    QString playError;
    // These two record what open received and whether playToEnd ran, for the test to check
    // afterwards.
    QByteArray openedBytes;
    bool played = false;

    QString open(const QByteArray& bytes) override
    {
        openedBytes = bytes;
        return openError;
    }

    // The frames are handed over even when playError is set, which lets a test fail a playback
    // that has already produced images.
    QString playToEnd(const FrameHandler& onFrame) override
    {
        played = true;
        for (const QImage& frame : frames)
            onFrame(frame);
        return playError;
    }
};

// The loader's object, freed by its releaser.
struct LoadedImages
{
    // A QList<QImage*> after a successful load and null after a failed one.
    void* data = nullptr;
    QString error;

    QList<QImage*>* list() const { return static_cast<QList<QImage*>*>(data); }
    // QVERIFY and QCOMPARE return from the test when they fail, so freeing here covers those paths
    // too. A copy of this struct would free the same list a second time, which is why it is passed
    // by reference.
    ~LoadedImages() { ZrGlImageExt::releaserForGlImages(data); }
};

void loadGlImages(const QString& path, const QByteArray& content, LoadedImages& loaded)
{
    // An address that is neither null nor a list. A failing load has to set the pointer to null
    // itself for the checks on list() to pass.
    loaded.data = reinterpret_cast<void*>(1);
    ZrGlImageExt::loaderForGlImages(path, content, {}, loaded.data, loaded.error);
}

// The expected picture, read by Qt from a PPM file. It is a null image if the file cannot be read,
// so the caller checks that first.
QImage referenceImage()
{
    return QImage(QStringLiteral(ZR_TEST_DATA "/glimage.ppm"));
}

class TestGlImageExt : public QObject
{
    Q_OBJECT

private slots:
    void stillImageGivesOneImage_data();
    void stillImageGivesOneImage();
    void noImageNoVideoFails_data();
    void noImageNoVideoFails();
    void frameSourceFramesBecomeOwnedImages();
    void frameSourceFailuresLeaveNoImages_data();
    void frameSourceFailuresLeaveNoImages();
    void missingVideoFile();
    void videoFallbackFillsList();
    void truncatedVideoDoesNotCrash();
    void coloursMatchFfmpeg_data();
    void coloursMatchFfmpeg();
    void containerOfAnotherBeginningIsProbed();
    void damagedClipsFailOrGiveFrames_data();
    void damagedClipsFailOrGiveFrames();
    void longClipIsNotPlayedInRealTime();
    void framesOverBudgetAreRefused_data();
    void framesOverBudgetAreRefused();
    void largeClipIsRefusedBeforeDecoding();
    void imageOverAllocationLimitSaysSo();
    void descriptionsOfOtherMediaAreNoVideo_data();
    void descriptionsOfOtherMediaAreNoVideo();
    void declaredSizesOverBudgetAreRefusedBeforeReading_data();
    void declaredSizesOverBudgetAreRefusedBeforeReading();
    void stepPastStallBoundIsStopped();
    void clipWithoutDecoderNamesItsCodec();
    void videoIsDecidedByContent_data();
    void videoIsDecidedByContent();
    void releaserFreesListAndImages();
    void loadsThroughFileLoader();
};

void TestGlImageExt::stillImageGivesOneImage_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("png") << QStringLiteral(ZR_TEST_DATA "/glimage.png");
    QTest::newRow("tga through the core reader") << QStringLiteral(ZR_TEST_DATA "/glimage.tga");
}

void TestGlImageExt::stillImageGivesOneImage()
{
    QFETCH(QString, path);
    QVERIFY(!referenceImage().isNull());
    LoadedImages loaded;
    loadGlImages(path, fileBytes(path), loaded);
    // The error is compared before the list is looked at, so a failure shows the loader's message
    // instead of a bare false.
    QCOMPARE(loaded.error, QString());
    QVERIFY(loaded.list());
    QCOMPARE(loaded.list()->size(), 1);
    QCOMPARE(imageDifference(*loaded.list()->first(), referenceImage()), QString());
}

void TestGlImageExt::noImageNoVideoFails_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("format");
    QTest::newRow("corrupt png") << QStringLiteral("textures/broken.png")
                                 << QStringLiteral("png");
    // Without a suffix the format in the message is empty, but its quotes remain.
    QTest::newRow("no suffix") << QStringLiteral("textures/broken") << QString();
    QTest::newRow("junk video") << QStringLiteral("clips/junk.avi") << QStringLiteral("avi");
}

void TestGlImageExt::noImageNoVideoFails()
{
    QFETCH(QString, path);
    QFETCH(QString, format);
    QByteArray junk(3000, '\0');
    // A fixed formula gives the same junk in each run: 7, 138, 18 and so on, repeating after 251
    // bytes.
    for (int i = 0; i < junk.size(); ++i)
        junk[i] = char((i * 131 + 7) % 251);
    LoadedImages loaded;
    loadGlImages(path, junk, loaded);
    QVERIFY(!loaded.list());
    // Passing all three texts to one arg call fills the places in a single pass, so a percent sign
    // inside a path would not be taken for a place.
    QCOMPARE(loaded.error, QStringLiteral("Couldn't loaded gl images file: '%1'! Format: '%2'. %3")
                               .arg(path, format, notAVideo));
}

void TestGlImageExt::frameSourceFramesBecomeOwnedImages()
{
    FakeFrameSource source;
    source.frames = {filledFrame(3, 2, Qt::red), filledFrame(3, 2, Qt::green),
                     filledFrame(3, 2, Qt::blue)};
    QImage notOwned;
    // The list starts with an entry that lives on the stack. It has to be replaced, not added to,
    // and must not be deleted.
    QList<QImage*> images{&notOwned};

    QCOMPARE(ZrGlImageExt::imagesFromFrameSource(source, "bytes", images), QString());
    QCOMPARE(source.openedBytes, QByteArray("bytes"));
    QCOMPARE(images.size(), 3);
    for (int i = 0; i < images.size(); ++i)
        QCOMPARE(imageDifference(*images.at(i), source.frames.at(i)), QString());
    // The images belong to the caller from here on.
    qDeleteAll(images);
}

void TestGlImageExt::frameSourceFailuresLeaveNoImages_data()
{
    QTest::addColumn<QString>("openError");
    QTest::addColumn<int>("frameCount");
    QTest::addColumn<QString>("playError");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("played");
    // Two frames are ready, but a failed open must keep the playback from starting at all.
    QTest::newRow("not loaded") << notAVideo << 2 << QString() << notAVideo << false;
    // Two frames arrive before the error, and the list must still end up empty.
    QTest::newRow("playback error after frames")
        << QString() << 2 << QStringLiteral("Error on playing media! Err: 1 - 'x'")
        << QStringLiteral("Error on playing media! Err: 1 - 'x'") << true;
    // Opening and playing both succeed, yet a video without a frame counts as an error with a text
    // of its own.
    QTest::newRow("no frame") << QString() << 0 << QString()
                              << QStringLiteral("No video frame was decoded!") << true;
}

void TestGlImageExt::frameSourceFailuresLeaveNoImages()
{
    QFETCH(QString, openError);
    QFETCH(int, frameCount);
    QFETCH(QString, playError);
    QFETCH(QString, expected);
    QFETCH(bool, played);
    FakeFrameSource source;
    source.openError = openError;
    source.playError = playError;
    for (int i = 0; i < frameCount; ++i)
        source.frames.append(filledFrame(2, 2, Qt::white));
    QList<QImage*> images;
    QCOMPARE(ZrGlImageExt::imagesFromFrameSource(source, QByteArray(), images), expected);
    QVERIFY(images.isEmpty());
    QCOMPARE(source.played, played);
}

void TestGlImageExt::missingVideoFile()
{
    QList<QImage*> images;
    const QString error = ZrGlImageExt::imagesFromQMediaPlayer(QStringLiteral("gone.avi"), images);
    // Only the beginning is fixed by this test; the rest of the message is left open.
    QVERIFY2(error.startsWith(QStringLiteral("Couldn't open file: 'gone.avi'!")),
             qPrintable(error));
    QVERIFY(images.isEmpty());
}

void TestGlImageExt::videoFallbackFillsList()
{
    const TestClip clip = makeTestClip();
    // A machine that cannot make the clip skips this test instead of failing it.
    if (!clip.unavailable.isEmpty())
        QSKIP(qPrintable(QStringLiteral("No video test: %1.").arg(clip.unavailable)));
    LoadedImages loaded;
    loadGlImages(clip.path, fileBytes(clip.path), loaded);
    QCOMPARE(loaded.error, QString());
    QVERIFY(loaded.list());
    QCOMPARE(loaded.list()->size(), 10);
    for (const QImage* frame : *loaded.list())
        QCOMPARE(frame->size(), QSize(64, 48));
    // Compares the first frame with a picture stored beside the clip. A mean difference of up to 3
    // is accepted, because decoding and color conversion may round differently.
    const double difference =
        meanColorDifference(*loaded.list()->first(), QImage(clip.firstFramePath));
    QVERIFY2(difference <= 3.0, qPrintable(QString::number(difference)));

    // The way in by path must give as many frames as the way in by bytes. These images are not
    // held by LoadedImages, so they are deleted below.
    QList<QImage*> images;
    QCOMPARE(ZrGlImageExt::imagesFromQMediaPlayer(clip.path, images), QString());
    QCOMPARE(images.size(), loaded.list()->size());
    qDeleteAll(images);
}

void TestGlImageExt::truncatedVideoDoesNotCrash()
{
    const TestClip clip = makeTestClip();
    if (!clip.unavailable.isEmpty())
        QSKIP(qPrintable(QStringLiteral("No video test: %1.").arg(clip.unavailable)));
    const QByteArray bytes = fileBytes(clip.path);
    // 64 bytes end near the start of the file, while a third of it may still hold whole frames.
    // Either cut may give an error or a shorter list, but not all 10 frames.
    for (const qsizetype size : {qsizetype(64), bytes.size() / 3}) {
        LoadedImages loaded;
        loadGlImages(QStringLiteral("cut.avi"), bytes.left(size), loaded);
        // Exactly one of the two must be there: an error text or a list.
        QVERIFY2(loaded.error.isEmpty() == bool(loaded.list()), qPrintable(loaded.error));
        if (loaded.list())
            QVERIFY(!loaded.list()->isEmpty() && loaded.list()->size() < 10);
        else
            QVERIFY(loaded.error.startsWith(QStringLiteral("Couldn't loaded gl images file: 'cut.avi'!")));
    }
}

void TestGlImageExt::coloursMatchFfmpeg_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QStringList>("options");
    for (const CodecClip& clip : codecClips())
        QTest::newRow(qPrintable(clip.name)) << clip.fileName << clip.options;
}

void TestGlImageExt::coloursMatchFfmpeg()
{
    QFETCH(QString, fileName);
    QFETCH(QStringList, options);
    QVERIFY2(makeClip(fileName, codecClipSource(), options), "ffmpeg could not make the clip");
    // The reference comes from ffmpeg itself, decoded from the same file.
    const QList<QImage> reference = ffmpegFrames(fileName, codecClipSize());
    // Checked before the comparison, because an empty reference would let the loop below pass
    // without looking at a frame.
    QCOMPARE(reference.size(), codecClipFrames());

    LoadedImages loaded;
    loadGlImages(fileName, fileBytes(fileName), loaded);
    QCOMPARE(loaded.error, QString());
    QCOMPARE(loaded.list()->size(), reference.size());
    for (int i = 0; i < reference.size(); ++i) {
        const double difference = meanColorDifference(*loaded.list()->at(i), reference.at(i));
        // The frame's number and difference go into the message, since the loop would otherwise
        // not tell which frame was off.
        QVERIFY2(difference <= 3.0, qPrintable(QStringLiteral("frame %1: %2")
                                                   .arg(QString::number(i),
                                                        QString::number(difference))));
    }
}

// The decoder knows the usual beginnings of its containers; any other is
// probed as libav probes it: here an AVI whose first RIFF form is the
// extension's.
void TestGlImageExt::containerOfAnotherBeginningIsProbed()
{
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        QSKIP("Decoding does not depend on the platform");
    // The first clip has to be an AVI, which the comparison of its form type below confirms.
    const CodecClip clip = codecClips().constFirst();
    QVERIFY2(makeClip(clip.fileName, codecClipSource(), clip.options),
             "ffmpeg could not make the clip");
    QByteArray bytes = fileBytes(clip.fileName);
    // A RIFF file begins with "RIFF" and a size of four bytes, so its form type is in bytes 8 to
    // 11.
    QCOMPARE(bytes.mid(8, 4), QByteArray("AVI "));
    // The new form has the same length, so no offset or size in the file is disturbed.
    bytes.replace(8, 4, "AVIX");
    LoadedImages loaded;
    loadGlImages(QStringLiteral("extended.avi"), bytes, loaded);
    QCOMPARE(loaded.error, QString());
    QCOMPARE(loaded.list()->size(), codecClipFrames());
}

void TestGlImageExt::damagedClipsFailOrGiveFrames_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QStringList>("options");
    for (const CodecClip& clip : codecClips())
        QTest::newRow(qPrintable(clip.name)) << clip.fileName << clip.options;
}

void TestGlImageExt::damagedClipsFailOrGiveFrames()
{
    // The decoder process reads them, whatever platform this process runs on:
    // the run on the display would only repeat the offscreen one.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        QSKIP("Decoding does not depend on the platform");
    QFETCH(QString, fileName);
    QFETCH(QStringList, options);
    QVERIFY2(makeClip(fileName, codecClipSource(), options), "ffmpeg could not make the clip");
    const QByteArray clean = fileBytes(fileName);
    // Runs of bytes overwritten at spots spread over the file, headers included.
    for (int round = 0; round < 24; ++round) {
        QByteArray damaged = clean;
        // Spreads the 24 rounds over the file, with 7 more bytes of shift each round. For a clip
        // of 48000 bytes, round 12 starts at 24000 + 84 = 24084.
        const qsizetype at = (clean.size() * round) / 24 + round * 7;
        // Overwrites one to five bytes, and qMin stops at the end of the file; in a very short
        // clip a late start may touch nothing. The mask runs from 0x5a to 0x71 and is never zero,
        // so each byte reached does change. Round 12 alters 1 + 12 % 5 = 3 bytes with 0x66.
        for (qsizetype i = at; i < qMin(at + 1 + round % 5, damaged.size()); ++i)
            damaged[i] = char(damaged.at(i) ^ (0x5a + round));
        LoadedImages loaded;
        loadGlImages(fileName, damaged, loaded);
        const QString context = QStringLiteral("round %1: %2").arg(QString::number(round), loaded.error);
        QVERIFY2(loaded.error.isEmpty() == bool(loaded.list()), qPrintable(context));
        // Refusing a damaged clip is as good a result as decoding it. Only a list that came back
        // is examined further.
        if (!loaded.list())
            continue;
        QVERIFY2(!loaded.list()->isEmpty(), qPrintable(context));
        for (const QImage* frame : *loaded.list())
            QVERIFY2(!frame->isNull(), qPrintable(context));
    }
}

void TestGlImageExt::longClipIsNotPlayedInRealTime()
{
    // Ten minutes of video: played in real time this outlasts the test's limit.
    const QString fileName = QStringLiteral("long.mp4");
    // One frame of 16 by 16 pixels per second keeps ten minutes down to 600 small frames, which
    // are quick to encode and decode.
    QVERIFY(makeClip(fileName, QStringLiteral("testsrc=size=16x16:rate=1:duration=600"),
                     {QStringLiteral("-c:v"), QStringLiteral("libx264"),
                      QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")}));
    LoadedImages loaded;
    loadGlImages(fileName, fileBytes(fileName), loaded);
    QCOMPARE(loaded.error, QString());
    QCOMPARE(loaded.list()->size(), 600);
}

void TestGlImageExt::framesOverBudgetAreRefused_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("maxFrames");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<QString>("expected");
    // Four bytes for each pixel of a 64 by 48 frame, which is 12288 bytes.
    const qint64 frameBytes = 64 * 48 * 4;
    // In the refused rows one limit is tight and the other is wide, so the message shows which of
    // them stopped the video.
    QTest::newRow("frames, counted in the container")
        << QStringLiteral("budget.avi") << 5 << frameBytes * 100
        << QStringLiteral("Video exceeds the limit of 5 frames!");
    // Room for three frames, 36864 bytes, while 100 frames would be allowed.
    QTest::newRow("bytes, counted in the container")
        << QStringLiteral("budget.avi") << 100 << frameBytes * 3
        << QStringLiteral("Video frames exceed the limit of %1 bytes!").arg(frameBytes * 3);
    // Matroska written as a live stream tells neither a frame count nor a duration.
    QTest::newRow("frames, counted while decoding")
        << QStringLiteral("budget.mkv") << 5 << frameBytes * 100
        << QStringLiteral("Video exceeds the limit of 5 frames!");
    QTest::newRow("bytes, counted while decoding")
        << QStringLiteral("budget.mkv") << 100 << frameBytes * 3
        << QStringLiteral("Video frames exceed the limit of %1 bytes!").arg(frameBytes * 3);
    // Both limits allow 12 frames, and an empty text means that the whole clip has to come back.
    QTest::newRow("within both") << QStringLiteral("budget.avi") << 12 << frameBytes * 12
                                 << QString();
}

void TestGlImageExt::framesOverBudgetAreRefused()
{
    QFETCH(QString, fileName);
    QFETCH(int, maxFrames);
    QFETCH(qint64, maxBytes);
    QFETCH(QString, expected);
    QStringList options{QStringLiteral("-c:v"), QStringLiteral("mjpeg")};
    // The live option belongs to the Matroska writer, so it is added for that container alone.
    if (fileName.endsWith(QStringLiteral(".mkv")))
        options << QStringLiteral("-live") << QStringLiteral("1");
    QVERIFY(makeClip(fileName, codecClipSource(), options));
    // The limits go in through the source's constructor, so this test works on the source directly
    // and not through the loader.
    ZrAvFrameSource::Limits limits;
    limits.maxFrames = maxFrames;
    limits.maxBytes = maxBytes;
    ZrAvFrameSource source(limits);
    QList<QImage*> images;
    QCOMPARE(ZrGlImageExt::imagesFromFrameSource(source, fileBytes(fileName), images), expected);
    // A refusal leaves no images, even where some frames were decoded before the limit was met.
    QCOMPARE(images.size(), expected.isEmpty() ? codecClipFrames() : 0);
    qDeleteAll(images);
}

void TestGlImageExt::largeClipIsRefusedBeforeDecoding()
{
    // 300 frames of 1080p: 2.4 GB as images, a few kilobytes as a file.
    const QString fileName = QStringLiteral("large.mp4");
    QVERIFY(makeClip(fileName, QStringLiteral("color=c=red:size=1920x1080:rate=30:duration=10"),
                     {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                      QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"),
                      QStringLiteral("yuv420p")}));
    LoadedImages loaded;
    loadGlImages(fileName, fileBytes(fileName), loaded);
    QVERIFY(!loaded.list());
    // A frame takes 1920 * 1080 * 4 = 8294400 bytes, so the limit of 268435456 has room for 32 of
    // the 300 frames.
    QCOMPARE(loaded.error,
             QStringLiteral("Couldn't loaded gl images file: '%1'! Format: 'mp4'. Video frames "
                            "exceed the limit of 268435456 bytes!")
                 .arg(fileName));
}

void TestGlImageExt::imageOverAllocationLimitSaysSo()
{
    QImage image(1024, 1024, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QVERIFY(ZrImageExt::imageToQByteArray(image, QStringLiteral("PNG"), png));
    // The limit holds for the whole process. It is put back right after the load and before the
    // checks, because a failing check returns early and would leave later tests with 1 MB.
    const int limit = QImageReader::allocationLimit();
    // 4 MB of pixels over a limit of 1 MB, as an 8192 by 8192 image is over Qt's default.
    QImageReader::setAllocationLimit(1);
    LoadedImages loaded;
    loadGlImages(QStringLiteral("huge.png"), png, loaded);
    QImageReader::setAllocationLimit(limit);
    QVERIFY(!loaded.list());
    QCOMPARE(loaded.error,
             QStringLiteral("Couldn't loaded gl images file: 'huge.png'! Format: 'png'. Image of "
                            "1024x1024 pixels exceeds the allocation limit of 1 MB!"));
}

void TestGlImageExt::descriptionsOfOtherMediaAreNoVideo_data()
{
    // Each names media elsewhere: the test clip in the current folder, or a
    // port on this machine.
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("ffconcat script") << QByteArray("ffconcat version 1.0\nfile clip.avi\n");
    QTest::newRow("DASH manifest")
        << QByteArray("<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" "
                      "type=\"static\" mediaPresentationDuration=\"PT1S\" minBufferTime=\"PT1S\" "
                      "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\">\n"
                      "<BaseURL>http://127.0.0.1:PORT/</BaseURL>\n<Period><AdaptationSet "
                      "mimeType=\"video/mp4\"><Representation id=\"1\" bandwidth=\"1000\" "
                      "width=\"64\" height=\"48\" codecs=\"avc1.42c00a\"><BaseURL>v.mp4</BaseURL>"
                      "</Representation></AdaptationSet></Period></MPD>\n");
    QTest::newRow("SDP session")
        << QByteArray("v=0\no=- 0 0 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
                      "m=video PORT RTP/AVP 96\na=rtpmap:96 H264/90000\n");
}

void TestGlImageExt::descriptionsOfOtherMediaAreNoVideo()
{
    // QFETCH gives a copy, so putting in the port below leaves the row's own data unchanged.
    QFETCH(QByteArray, content);
    // The clip is made so that the file named by the ffconcat row exists. Without it that row
    // would fail to open for the wrong reason.
    const TestClip clip = makeTestClip();
    if (!clip.unavailable.isEmpty())
        QSKIP(qPrintable(QStringLiteral("No video test: %1.").arg(clip.unavailable)));
    QTcpServer server;
    // No port is given, so the system picks a free one, and PORT in the content is replaced with
    // it.
    QVERIFY(server.listen(QHostAddress::LocalHost));
    content.replace("PORT", QByteArray::number(server.serverPort()));
    LoadedImages loaded;
    loadGlImages(QStringLiteral("described.mp4"), content, loaded);
    QVERIFY(!loaded.list());
    QCOMPARE(loaded.error,
             QStringLiteral("Couldn't loaded gl images file: 'described.mp4'! Format: 'mp4'. %1")
                 .arg(notAVideo));
    // The load is over, so a connection it had made would already be waiting. A timeout of 0 only
    // looks and does not wait.
    QVERIFY(!server.waitForNewConnection(0));
}

void TestGlImageExt::declaredSizesOverBudgetAreRefusedBeforeReading_data()
{
    // These rows come from a shared helper, which has to supply the content and reason columns
    // fetched below.
    addMediaOverBudgetRows();
}

void TestGlImageExt::declaredSizesOverBudgetAreRefusedBeforeReading()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    ZrAvFrameSource source;
    // open alone must refuse the content, as nothing is decoded in this test. The source runs with
    // its default limits.
    QCOMPARE(source.open(content), reason);
}

void TestGlImageExt::stepPastStallBoundIsStopped()
{
    // Edits that each start far from the one key frame: libav works through
    // the samples for every edit while it opens the file, reading nothing.
    Mp4Shape edits{4000000, QSize(64, 48), "jpeg"};
    edits.trackExtra = mp4EditList(10000, edits.samples, 1);
    // The stss box lists the key frames. Its two words are a count of 1 and the sample number 1,
    // so every edit has only the first sample to go back to.
    edits.sampleTableExtra = mp4FullBox("stss", 0, mp4Words({1, 1}));
    ZrAvFrameSource::Limits limits;
    limits.stallTimeoutMs = 1000;
    ZrAvFrameSource source(limits);
    const QString error = source.open(mp4File(edits));
    QCOMPARE(error,
             QStringLiteral("Video decoder spent 1000 ms of CPU time on one reply and was "
                            "stopped!"));
    // Stopped by its own CPU time, not by the wall clock, which a busy
    // machine stretches.
    QCOMPARE(ZrVideoDecoderProcess::lastEnded().signal, SIGKILL);
    // The 500 ms allow for the time between passing the bound and the process's end.
    QVERIFY(ZrVideoDecoderProcess::lastEnded().cpuMs <= limits.stallTimeoutMs + 500);
    // After its process was stopped, the source still answers a decode call, and it reports no
    // video instead of waiting.
    QCOMPARE(source.decode(0, [](qint64, const QImage&) { return true; }), notAVideo);
}

void TestGlImageExt::clipWithoutDecoderNamesItsCodec()
{
    const QString fileName = QStringLiteral("nodecoder.mkv");
    QVERIFY(makeClip(fileName, codecClipSource(),
                     {QStringLiteral("-c:v"), QStringLiteral("mpeg4")}));
    QByteArray bytes = fileBytes(fileName);
    QVERIFY(bytes.contains("V_MPEG4/ISO/ASP"));
    // The new codec id is as long as the old one, so the sizes stored in the Matroska file stay
    // right. libav knows no such id and calls the codec "none".
    bytes.replace("V_MPEG4/ISO/ASP", "V_MPEG4/ISO/ZZZ");
    ZrAvFrameSource source;
    QCOMPARE(source.open(bytes), QStringLiteral("No decoder for the video codec 'none'!"));
}

void TestGlImageExt::videoIsDecidedByContent_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("frames");
    QTest::addColumn<QString>("reason");
    // The container is named outright, because ffmpeg would otherwise choose it from the file's
    // suffix, and .dat does not stand for Ogg.
    const QStringList theora{QStringLiteral("-c:v"), QStringLiteral("libtheora"),
                             QStringLiteral("-f"), QStringLiteral("ogg")};
    QTest::newRow("Theora named .ogg") << QStringLiteral("theora.ogg") << theora
                                       << codecClipFrames() << QString();
    QTest::newRow("Theora named as no video") << QStringLiteral("theora.dat") << theora
                                              << codecClipFrames() << QString();
    // A raw MJPEG stream is just JPEG pictures in a row, so an image reader could take it for a
    // single still. The .avi suffix has to turn that into an error instead of one image.
    QTest::newRow("raw MJPEG stream named .avi")
        << QStringLiteral("stream.avi")
        << QStringList{QStringLiteral("-c:v"), QStringLiteral("mjpeg"), QStringLiteral("-f"),
                       QStringLiteral("mjpeg")}
        << 0
        << QStringLiteral("Couldn't loaded gl images file: 'stream.avi'! Format: 'avi'. %1 Its "
                          "suffix 'avi' names a video, so it is not read as an image!")
               .arg(notAVideo);
}

void TestGlImageExt::videoIsDecidedByContent()
{
    QFETCH(QString, fileName);
    QFETCH(QStringList, options);
    QFETCH(int, frames);
    QFETCH(QString, reason);
    QVERIFY2(makeClip(fileName, codecClipSource(), options), "ffmpeg could not make the clip");
    LoadedImages loaded;
    loadGlImages(fileName, fileBytes(fileName), loaded);
    QCOMPARE(loaded.error, reason);
    // A failed load has no list and counts as 0 frames, which is what the refused row expects.
    QCOMPARE(loaded.list() ? int(loaded.list()->size()) : 0, frames);
}

void TestGlImageExt::releaserFreesListAndImages()
{
    // A null entry between two images must not stop the releaser from getting through the list.
    void* data = new QList<QImage*>{new QImage(2, 2, QImage::Format_RGB32), nullptr,
                                    new QImage(3, 3, QImage::Format_RGB32)};
    ZrGlImageExt::releaserForGlImages(data);
    QVERIFY(!data);
    // The first call set the pointer to null, so a second call on the same variable must do
    // nothing.
    ZrGlImageExt::releaserForGlImages(data);
    QVERIFY(!data);
}

void TestGlImageExt::loadsThroughFileLoader()
{
    // The loader's pool threads have no event loop of their own.
    ZrFileLoader* loader = ZrFileLoader::globalInstance();
    const QString type = QStringLiteral("ZrGlImages");
    // The loader is one object for the whole process, so the type is registered only if it is not
    // there yet.
    if (!loader->loaderForType(type)) {
        loader->registerLoaderType(type, &ZrGlImageExt::loaderForGlImages);
        loader->registerReleaserType(type, &ZrGlImageExt::releaserForGlImages);
    }
    // The still image always comes first and the clip is added only when it could be made, so the
    // result below has one or two entries.
    QList<QString> files{QStringLiteral(ZR_TEST_DATA "/glimage.png")};
    const TestClip clip = makeTestClip();
    if (clip.unavailable.isEmpty())
        files.append(clip.path);
    else
        qWarning("No video through the file loader: %s.", qPrintable(clip.unavailable));

    // Both files go through one call, so a failing clip fails the still image's test as well.
    QVERIFY(loader->loadSynchrone(files, type, {}));
    const QList<void*> data = loader->filesData(files, false);
    // A void pointer carries no type, so this cast has to name exactly what loaderForGlImages
    // stores. The test only reads the lists and deletes nothing.
    const auto* still = static_cast<const QList<QImage*>*>(data.first());
    QCOMPARE(still->size(), 1);
    QCOMPARE(imageDifference(*still->first(), referenceImage()), QString());
    if (data.size() > 1) {
        const auto* video = static_cast<const QList<QImage*>*>(data.last());
        QVERIFY(!video->isEmpty());
        const double difference = meanColorDifference(*video->first(), QImage(clip.firstFramePath));
        QVERIFY2(difference <= 3.0, qPrintable(QString::number(difference)));
    }
}

#include "tst_glimageext.moc"

} // namespace

// A GUI application is needed here, as some tests ask it for the name of its platform.
QTEST_MAIN(TestGlImageExt)
