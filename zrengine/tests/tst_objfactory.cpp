/*
 * Checks which files the object factory hands to the process-wide loader, under which types and
 * parameters, and in which order, for the kinds of 3D item it creates. The data-driven tests
 * create an item and then read back the loader's record of the paths. These records outlive a row,
 * so the tests keep to file names of their own and cleanup waits until nothing is loading. The
 * files named are mostly never written, as what was queued matters more than what was loaded. The
 * test of a shared file does write an image, and holds the loader's threads at a gate while it
 * counts.
 */
#include "testutilterrain.h"
#include "zr3dbsp.h"
#include "zr3dcube.h"
#include "zr3dskybox.h"
#include "zr3dterrain.h"
#include "zr3dwavefrontobj.h"
#include "zrfileloader.h"
#include "zrglimageext.h"
#include "zrobjfactory.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTest>

#include <memory>

namespace {

using Zr::ZrFileLoader;
using Zr::ZrFileLoaderItem;
using Zr::ZrObjFactory;

using Params = QMap<QString, QVariant>;

// One file expected in the loader. Its place in a row's list is the place it should have in the
// queue.
struct Queued
{
    QString path;
    QString type;
    Params params;
};

// Paths are made absolute so that each row has files of its own in the
// process-wide loader.
QString here(const QString& fileName)
{
    // The file need not exist. A path that is already absolute comes back unchanged.
    return QDir::current().absoluteFilePath(fileName);
}

// Permits passed between the loader's threads and the test thread: gateEntered gains one for each
// gate load that has begun, gateOpened one for each that may end. Both are back at zero between
// two gates.
QSemaphore gateEntered;
QSemaphore gateOpened;

// Announces itself before it blocks. In the other order the gate's constructor would wait for a
// permit that no thread could give.
void gateLoader(const QString&, const QByteArray&, const Params&, void*&, QString&)
{
    gateEntered.release();
    gateOpened.acquire();
}

// Holds every thread of the loader in a load of its own until it goes, so
// that loads started meanwhile wait in the loader's queue.
class LoaderGate
{
public:
    // Queues one file for each thread the pool may run and returns once all these loads have
    // begun. With four threads it writes four files and takes four permits.
    explicit LoaderGate(ZrFileLoader* loader)
    {
        const QString type = QStringLiteral("Gate");
        if (!loader->loaderForType(type))
            loader->registerLoaderType(type, &gateLoader);
        // Numbers the gates so that each has new paths. The loader does not queue a known path
        // again, so a reused name would never reach gateLoader and the acquire below would not
        // return.
        static int gates = 0;
        ++gates;
        QList<QString> paths;
        for (int i = 0; i < loader->loaderThreadPool()->maxThreadCount(); ++i) {
            QFile file(here(QStringLiteral("gate%1_%2").arg(gates).arg(i)));
            if (file.open(QIODevice::WriteOnly) && file.write("gate") == 4)
                paths.append(file.fileName());
        }
        loader->load(paths, type, {});
        // Waits for as many loads as were queued, not for the thread count, since a file that
        // could not be written has no load.
        gateEntered.acquire(int(paths.size()));
        m_held = int(paths.size());
    }

    // Gives back one permit for each held thread and no more; a surplus would let a load of the
    // next gate pass straight through.
    ~LoaderGate() { gateOpened.release(m_held); }

private:
    int m_held = 0;
};

} // namespace

// The macro specialises a template of Qt's and has to stand at global scope, hence the break in
// the unnamed namespace. It lets the list be a column of test data.
Q_DECLARE_METATYPE(QList<Queued>)

namespace {

class TestObjFactory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void globalInstanceRegistersTheEngineTypes();
    void createQueuesFilesInOrder_data();
    void createQueuesFilesInOrder();
    void firstQueuedFileKeepsItsType_data();
    void firstQueuedFileKeepsItsType();
    void skyboxFacePaths_data();
    void skyboxFacePaths();
    void itemsSharingAFileQueueItOnce();
    void itemsTakeNameAndParent();
};

void TestObjFactory::initTestCase()
{
    // When a check fails here, Qt Test runs none of the test functions, so these use the instance
    // without testing it for null.
    QVERIFY(ZrObjFactory::globalInstance());
}

// The loader's workers log while they load; a row ends only once they are
// done, so no message of theirs meets the next row's set-up.
void TestObjFactory::cleanup()
{
    QTRY_COMPARE_WITH_TIMEOUT(ZrFileLoader::globalInstance()->loadingCount(), 0, 120000);
}

void TestObjFactory::globalInstanceRegistersTheEngineTypes()
{
    ZrObjFactory* factory = ZrObjFactory::globalInstance();
    QCOMPARE(factory, ZrObjFactory::globalInstance());
    QCOMPARE(factory->name(), QStringLiteral("ZrLoaderGlobal"));
    QCOMPARE(ZrObjFactory::className(), QStringLiteral("ZrObjFactory"));

    ZrFileLoader* loader = ZrFileLoader::globalInstance();
    // The plain C string doubles as the failure message, which then names the missing type.
    for (const char* type : {"Zr3DWavefrontObj", "Zr3DBsp", "ZrGlImages"}) {
        QVERIFY2(loader->loaderForType(QString::fromLatin1(type)), type);
        QVERIFY2(loader->releaserForType(QString::fromLatin1(type)), type);
    }
    // For images the very functions are compared, not just their presence.
    QVERIFY(loader->loaderForType(QStringLiteral("ZrGlImages"))
            == &Zr::ZrGlImageExt::loaderForGlImages);
    QVERIFY(loader->releaserForType(QStringLiteral("ZrGlImages"))
            == &Zr::ZrGlImageExt::releaserForGlImages);
    // The motion storage registers its own type.
    QVERIFY(!loader->loaderForType(QStringLiteral("Zr3DMovementTXT")));
}

void TestObjFactory::createQueuesFilesInOrder_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QList<Queued>>("expected");

    const QString glImages = QStringLiteral("ZrGlImages");
    // The folder given to create3DBsp reaches the loader as a parameter of the file, not as part
    // of its path.
    QTest::newRow("bsp") << "bsp"
                         << QList<Queued>{{here("q3dm1.bsp"), "Zr3DBsp",
                                           Params{{"ROOTFOLDER", QStringLiteral("/levels/")}}}};
    QTest::newRow("cube") << "cube" << QList<Queued>{{here("crate.png"), glImages, {}}};
    // The two images go to different loaders: the height map as a QImage, the texture as
    // ZrGlImages.
    QTest::newRow("terrain") << "terrain"
                             << QList<Queued>{{here("heights.png"), "QImage", {}},
                                              {here("grass.jpg"), glImages, {}}};
    // The texture is queued before the model, although create3DWavefrontObj takes the model's path
    // first.
    QTest::newRow("model") << "model"
                           << QList<Queued>{{here("model.png"), glImages, {}},
                                            {here("model.obj"), "Zr3DWavefrontObj", {}}};
    QTest::newRow("skybox")
        << "skybox"
        << QList<Queued>{{here("clouds_right.png"), glImages, {}},
                         {here("clouds_left.png"), glImages, {}},
                         {here("clouds_top.png"), glImages, {}},
                         {here("clouds_bottom.png"), glImages, {}},
                         {here("clouds_front.png"), glImages, {}},
                         {here("clouds_back.png"), glImages, {}}};
}

void TestObjFactory::createQueuesFilesInOrder()
{
    QFETCH(QString, operation);
    QFETCH(QList<Queued>, expected);

    ZrObjFactory* factory = ZrObjFactory::globalInstance();
    // Holds whichever kind of item the row creates; QObject's virtual destructor lets one pointer
    // type delete them all.
    std::unique_ptr<QObject> item;
    if (operation == "bsp") {
        auto* bsp = factory->create3DBsp("/levels/", here("q3dm1.bsp"));
        QCOMPARE(bsp->bspFilePath(), here("q3dm1.bsp"));
        item.reset(bsp);
    } else if (operation == "cube") {
        auto* cube = factory->create3DCube(here("crate.png"));
        QCOMPARE(cube->textureFilePath(), here("crate.png"));
        item.reset(cube);
    } else if (operation == "terrain") {
        auto* terrain =
            factory->create3DTerrain(here("heights.png"), here("grass.jpg"), 400, 300, 75);
        QCOMPARE(terrain->heightMapFilePath(), here("heights.png"));
        QCOMPARE(terrain->textureFilePath(), here("grass.jpg"));
        QCOMPARE(terrain->xSize(), 400.0f);
        QCOMPARE(terrain->zSize(), 300.0f);
        QCOMPARE(terrain->maxHeight(), 75.0f);
        item.reset(terrain);
    } else if (operation == "model") {
        auto* model = factory->create3DWavefrontObj(here("model.obj"), here("model.png"));
        QCOMPARE(model->textureFilePath(), here("model.png"));
        QCOMPARE(model->objFilePath(), here("model.obj"));
        item.reset(model);
    } else {
        // The path given is only a pattern for the six face names. It is not queued itself, so the
        // loader knows no type for it.
        item.reset(factory->create3DSkybox(here("clouds.png")));
        QCOMPARE(ZrFileLoader::globalInstance()->fileItem(here("clouds.png")).fileType,
                 QStringLiteral("Unknown"));
    }
    QVERIFY(item);

    QDateTime previous;
    for (const Queued& queued : expected) {
        const ZrFileLoaderItem loaded = ZrFileLoader::globalInstance()->fileItem(queued.path);
        QCOMPARE(loaded.filePath, queued.path);
        QCOMPARE(loaded.fileType, queued.type);
        QCOMPARE(loaded.params, queued.params);
        // Equal times pass, as two files may be registered within one tick of the clock. The first
        // file has nothing to be compared with.
        QVERIFY(!previous.isValid() || previous <= loaded.registeredTime);
        previous = loaded.registeredTime;
    }
}

void TestObjFactory::firstQueuedFileKeepsItsType_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("type");

    QTest::newRow("model: texture first") << "model" << "ZrGlImages";
    QTest::newRow("terrain: height map first") << "terrain" << "QImage";
}

// One path for both files of an item: the loader keeps the type it was first
// queued with, which shows the order of the queue.
void TestObjFactory::firstQueuedFileKeepsItsType()
{
    QFETCH(QString, operation);
    QFETCH(QString, type);

    // Named after the operation, so the rows use "model.both" and "terrain.both" and neither finds
    // the other's record.
    const QString file = here(operation + QStringLiteral(".both"));
    ZrObjFactory* factory = ZrObjFactory::globalInstance();
    std::unique_ptr<QObject> item;
    // The texture goes first as ZrGlImages, and the model's request for the same path then changes
    // nothing. In the reverse order the type would read Zr3DWavefrontObj.
    if (operation == "model")
        item.reset(factory->create3DWavefrontObj(file, file));
    else
        item.reset(factory->create3DTerrain(file, file, 1, 1, 1));
    QVERIFY(item);
    QCOMPARE(ZrFileLoader::globalInstance()->fileItem(file).fileType, type);
}

void TestObjFactory::skyboxFacePaths_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("stem");
    QTest::addColumn<QString>("suffix");

    const QString root = QDir::rootPath();
    // A relative path comes back absolute in the face paths.
    QTest::newRow("png in a folder") << "sky/clouds.png" << here("sky/clouds") << "png";
    // "sky.day.jpg" splits into "sky" and "day.jpg", so the right face is "sky_right.day.jpg".
    QTest::newRow("base name stops at the first point")
        << "/sky/sky.day.jpg" << root + "sky/sky" << "day.jpg";
    // The point is added even without a suffix, which makes the right face "night_right.".
    QTest::newRow("no point") << "/sky/night" << root + "sky/night" << "";
}

void TestObjFactory::skyboxFacePaths()
{
    QFETCH(QString, file);
    QFETCH(QString, stem);
    QFETCH(QString, suffix);

    std::unique_ptr<Zr::Zr3DSkybox> skybox(ZrObjFactory::globalInstance()->create3DSkybox(file));
    QVERIFY(skybox);
    QCOMPARE(skybox->rightTextureFilePath(), stem + "_right." + suffix);
    QCOMPARE(skybox->leftTextureFilePath(), stem + "_left." + suffix);
    QCOMPARE(skybox->topTextureFilePath(), stem + "_top." + suffix);
    QCOMPARE(skybox->bottomTextureFilePath(), stem + "_bottom." + suffix);
    QCOMPARE(skybox->frontTextureFilePath(), stem + "_front." + suffix);
    QCOMPARE(skybox->backTextureFilePath(), stem + "_back." + suffix);
    QCOMPARE(ZrFileLoader::globalInstance()->fileItem(skybox->backTextureFilePath()).fileType,
             QStringLiteral("ZrGlImages"));
}

// A file counts once it is queued, and the sum of the three counts stays
// while files finish: other files still loading do not change it.
void TestObjFactory::itemsSharingAFileQueueItOnce()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save("shared.png"));

    ZrFileLoader* loader = ZrFileLoader::globalInstance();
    ZrObjFactory* factory = ZrObjFactory::globalInstance();
    // Has to stand before the cubes are created, so that shared.png is still waiting when the
    // second cube asks for it.
    auto gate = std::make_unique<LoaderGate>(loader);
    std::unique_ptr<Zr::Zr3DCube> other(factory->create3DCube(here("other.png")));
    QVERIFY(loader->loadingCount() > 0);
    // Already includes the gate's files, other.png and whatever earlier tests loaded; only the
    // difference counts.
    const int before = loader->loadingCount() + loader->loadedCount() + loader->errorCount();
    std::unique_ptr<Zr::Zr3DCube> first(factory->create3DCube(here("shared.png")));
    std::unique_ptr<Zr::Zr3DCube> second(factory->create3DCube(here("shared.png")));
    QVERIFY(first && second);
    // Opened before the wait below, since shared.png cannot load while the gate holds every
    // thread.
    gate.reset();
    QVERIFY(loader->waitForLoading(here("shared.png")));
    // Two cubes, one file: the sum grows by one, not two.
    QCOMPARE(loader->loadingCount() + loader->loadedCount() + loader->errorCount(), before + 1);
    const auto* frames = static_cast<QList<QImage*>*>(loader->fileData(here("shared.png"), true));
    QVERIFY(frames);
    QCOMPARE(frames->size(), 1);
    QCOMPARE(frames->first()->pixel(0, 0), QColor(Qt::red).rgb());
}

void TestObjFactory::itemsTakeNameAndParent()
{
    QObject owner;
    ZrObjFactory* factory = ZrObjFactory::globalInstance();
    // The cubes belong to owner, which deletes them at the end of the test, so no smart pointer
    // may hold them as well.
    auto* first = factory->create3DCube(here("owned.png"), QStringLiteral("Box"), &owner);
    auto* second = factory->create3DCube(here("owned.png"), QStringLiteral("Box"), &owner);
    QCOMPARE(first->parent(), &owner);
    QCOMPARE(first->name(), QStringLiteral("Box"));
    // The name was taken, so the second cube gets it with a five-digit number appended.
    QCOMPARE(second->name(), QStringLiteral("Box00001"));
    QCOMPARE(owner.children().size(), 2);
}

#include "tst_objfactory.moc"

} // namespace

QTEST_MAIN(TestObjFactory)
