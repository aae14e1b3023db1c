#include "filebytes.h"
#include "testutil.h"
#include "testutil_video.h"
#include "zrfileloader.h"
#include "zrglimageext.h"
#include "zrvideoframesource.h"

#include <QTest>

#include <memory>

using namespace Zr;

namespace {

const QString notAVideo = QStringLiteral("Media format is not a video or not seekable!");

// Plays a fixed list of frames, or fails where told to.
class FakeFrameSource : public ZrVideoFrameSource
{
public:
    QString openError;
    QList<QImage> frames;
    QString playError;
    QByteArray openedBytes;
    bool played = false;

    QString open(const QByteArray& bytes) override
    {
        openedBytes = bytes;
        return openError;
    }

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
    void* data = nullptr;
    QString error;

    QList<QImage*>* list() const { return static_cast<QList<QImage*>*>(data); }
    ~LoadedImages() { ZrGlImageExt::releaserForGlImages(data); }
};

void loadGlImages(const QString& path, const QByteArray& content, LoadedImages& loaded)
{
    loaded.data = reinterpret_cast<void*>(1);
    ZrGlImageExt::loaderForGlImages(path, content, {}, loaded.data, loaded.error);
}

QImage referenceImage()
{
    return QImage(QStringLiteral(ZR_TEST_DATA "/glimage.ppm"));
}

} // namespace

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
    QTest::newRow("no suffix") << QStringLiteral("textures/broken") << QString();
    QTest::newRow("junk video") << QStringLiteral("clips/junk.avi") << QStringLiteral("avi");
}

void TestGlImageExt::noImageNoVideoFails()
{
    QFETCH(QString, path);
    QFETCH(QString, format);
    QByteArray junk(3000, '\0');
    for (int i = 0; i < junk.size(); ++i)
        junk[i] = char((i * 131 + 7) % 251);
    LoadedImages loaded;
    loadGlImages(path, junk, loaded);
    QVERIFY(!loaded.list());
    QCOMPARE(loaded.error, QStringLiteral("Couldn't loaded gl images file: '%1'! Format: '%2'. %3")
                               .arg(path, format, notAVideo));
}

void TestGlImageExt::frameSourceFramesBecomeOwnedImages()
{
    FakeFrameSource source;
    source.frames = {filledFrame(3, 2, Qt::red), filledFrame(3, 2, Qt::green),
                     filledFrame(3, 2, Qt::blue)};
    QImage notOwned;
    QList<QImage*> images{&notOwned};

    QCOMPARE(ZrGlImageExt::imagesFromFrameSource(source, "bytes", images), QString());
    QCOMPARE(source.openedBytes, QByteArray("bytes"));
    QCOMPARE(images.size(), 3);
    for (int i = 0; i < images.size(); ++i)
        QCOMPARE(imageDifference(*images.at(i), source.frames.at(i)), QString());
    qDeleteAll(images);
}

void TestGlImageExt::frameSourceFailuresLeaveNoImages_data()
{
    QTest::addColumn<QString>("openError");
    QTest::addColumn<int>("frameCount");
    QTest::addColumn<QString>("playError");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("played");
    QTest::newRow("not loaded") << notAVideo << 2 << QString() << notAVideo << false;
    QTest::newRow("playback error after frames")
        << QString() << 2 << QStringLiteral("Error on playing media! Err: 1 - 'x'")
        << QStringLiteral("Error on playing media! Err: 1 - 'x'") << true;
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
    QVERIFY2(error.startsWith(QStringLiteral("Couldn't open file: 'gone.avi'!")),
             qPrintable(error));
    QVERIFY(images.isEmpty());
}

void TestGlImageExt::videoFallbackFillsList()
{
    const TestClip clip = makeTestClip();
    if (!clip.unavailable.isEmpty())
        QSKIP(qPrintable(QStringLiteral("No video test: %1.").arg(clip.unavailable)));
    LoadedImages loaded;
    loadGlImages(clip.path, fileBytes(clip.path), loaded);
    QCOMPARE(loaded.error, QString());
    QVERIFY(loaded.list());
    QVERIFY2(loaded.list()->size() >= 1 && loaded.list()->size() <= 10,
             qPrintable(QString::number(loaded.list()->size())));
    for (const QImage* frame : *loaded.list())
        QCOMPARE(frame->size(), QSize(64, 48));
    const double difference =
        meanColorDifference(*loaded.list()->first(), QImage(clip.firstFramePath));
    QVERIFY2(difference < 8.0, qPrintable(QString::number(difference)));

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
    for (const qsizetype size : {qsizetype(64), bytes.size() / 3}) {
        LoadedImages loaded;
        loadGlImages(QStringLiteral("cut.avi"), bytes.left(size), loaded);
        QVERIFY2(loaded.error.isEmpty() == bool(loaded.list()), qPrintable(loaded.error));
        if (loaded.list())
            QVERIFY(!loaded.list()->isEmpty() && loaded.list()->size() < 10);
        else
            QVERIFY(loaded.error.startsWith(QStringLiteral("Couldn't loaded gl images file: 'cut.avi'!")));
    }
}

void TestGlImageExt::releaserFreesListAndImages()
{
    void* data = new QList<QImage*>{new QImage(2, 2, QImage::Format_RGB32), nullptr,
                                    new QImage(3, 3, QImage::Format_RGB32)};
    ZrGlImageExt::releaserForGlImages(data);
    QVERIFY(!data);
    ZrGlImageExt::releaserForGlImages(data);
    QVERIFY(!data);
}

void TestGlImageExt::loadsThroughFileLoader()
{
    // The loader's pool threads have no event loop of their own.
    ZrFileLoader* loader = ZrFileLoader::globalInstance();
    const QString type = QStringLiteral("ZrGlImages");
    if (!loader->loaderForType(type)) {
        loader->registerLoaderType(type, &ZrGlImageExt::loaderForGlImages);
        loader->registerReleaserType(type, &ZrGlImageExt::releaserForGlImages);
    }
    QList<QString> files{QStringLiteral(ZR_TEST_DATA "/glimage.png")};
    const TestClip clip = makeTestClip();
    if (clip.unavailable.isEmpty())
        files.append(clip.path);
    else
        qWarning("No video through the file loader: %s.", qPrintable(clip.unavailable));

    QVERIFY(loader->loadSynchrone(files, type, {}));
    const QList<void*> data = loader->filesData(files, false);
    const auto* still = static_cast<const QList<QImage*>*>(data.first());
    QCOMPARE(still->size(), 1);
    QCOMPARE(imageDifference(*still->first(), referenceImage()), QString());
    if (data.size() > 1) {
        const auto* video = static_cast<const QList<QImage*>*>(data.last());
        QVERIFY(!video->isEmpty());
        const double difference = meanColorDifference(*video->first(), QImage(clip.firstFramePath));
        QVERIFY2(difference < 8.0, qPrintable(QString::number(difference)));
    }
}

QTEST_MAIN(TestGlImageExt)
#include "tst_glimageext.moc"
