/*
 * Checks vertex array objects and their buffers against a live OpenGL 3.3 core context, by reading
 * back from the driver what the objects say they uploaded. The objects come from the global
 * ZrVAOStorage through createVAO and go back through releaseVAO, or through the end of an item
 * that holds one. The tests share that storage, one window and one table of GL functions; the
 * window is made in initTestCase and ended in cleanupTestCase. The last test destroys the storage
 * itself, so it does this in a child run and leaves the parent's storage in place.
 */
#include "testutilgl.h"
#include "zrvaostorage.h"

#include "childrun.h"
#include "recordinglogger.h"

#include <QOpenGLFunctions_3_3_Core>
#include <QPointer>
#include <QTest>

#include <functional>
#include <limits>

#include <unistd.h>

namespace {

using namespace Zr;

using Setter = std::function<bool(ZrVAOObject&)>;
// The buffer name or the element count of one slot.
using SlotValue = std::function<unsigned int(ZrVAOObject&)>;

// Reaches the m_pVAO member inherited from ZrRenderQueueItem, so that a test can watch what the
// end of an item does to the vertex array it holds.
class HoldingItem : public ZrRenderQueueItem
{
public:
    // Stores the bare pointer. The item's destruction gives the array up, so the test that calls
    // this does not release it as well.
    void hold(ZrVAOObject* vao) { m_pVAO = vao; }
};

// Copies the elements' memory as it stands, which is the form in which a buffer object reads back.
// Three quint32 values give 12 bytes and an empty list gives no bytes. T must be a plain value
// type without pointers to data elsewhere.
template <typename T>
QByteArray bytesOf(const QList<T>& values)
{
    return QByteArray(reinterpret_cast<const char*>(values.constData()),
                      static_cast<qsizetype>(values.size() * sizeof(T)));
}

class TestGLVAOStorage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void setterUploads_data();
    void setterUploads();
    void secondIndicesReplaceFirst();
    void boundingBoxFromVertices_data();
    void boundingBoxFromVertices();
    void emptySlots();
    void releaseVAO();
    void itemHandsItsVAOBack();
    void slotOnDestroyedUsesTheEndingStorage_data();
    void slotOnDestroyedUsesTheEndingStorage();

private:
    QByteArray _bufferBytes(unsigned int id);

    // Declared before m_window, so it is destroyed after the window that was created with its
    // address.
    RecordingLogger m_logger;
    std::unique_ptr<ZrOpenGLWindow> m_window;
    // Taken from the window in initTestCase and not deleted here. It is of no use once the window
    // has gone.
    QOpenGLFunctions_3_3_Core* m_gl = nullptr;
};

// A failed check here keeps Qt Test from running the test functions, which is why they use
// m_window and m_gl without testing them.
void TestGLVAOStorage::initTestCase()
{
    m_window = createTestWindow(&m_logger);
    QVERIFY2(m_window, qPrintable(m_logger.problems().join('\n')));
    m_gl = glCore(*m_window);
    QVERIFY(m_gl);
    QCOMPARE(ZrVAOStorage::globalInstance()->name(), QStringLiteral("ZrVAOStorageGlobal"));
    // The tests fetch the storage anew for each create and release, so two calls must give the
    // same object.
    QCOMPARE(ZrVAOStorage::globalInstance(), ZrVAOStorage::globalInstance());
}

// m_gl keeps its old value after this, so no GL call may follow.
void TestGLVAOStorage::cleanupTestCase()
{
    m_window.reset();
}

// Reads a whole buffer back. A usage other than GL_STATIC_DRAW is told through the return value: a
// text that matches none of the expected bytes, so the caller's comparison fails and shows the
// cause. The context must be current.
QByteArray TestGLVAOStorage::_bufferBytes(unsigned int id)
{
    // This target is not part of a vertex array's state, unlike GL_ELEMENT_ARRAY_BUFFER, so an
    // index buffer can be read without disturbing a vertex array.
    m_gl->glBindBuffer(GL_COPY_READ_BUFFER, id);
    // A failed query leaves -1 here and 0 in usage. qMax then keeps the array's size from being
    // negative, and the usage check returns the text.
    GLint size = -1;
    m_gl->glGetBufferParameteriv(GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, &size);
    GLint usage = 0;
    m_gl->glGetBufferParameteriv(GL_COPY_READ_BUFFER, GL_BUFFER_USAGE, &usage);
    QByteArray bytes(qMax(size, 0), '\0');
    if (size > 0)
        m_gl->glGetBufferSubData(GL_COPY_READ_BUFFER, 0, size, bytes.data());
    m_gl->glBindBuffer(GL_COPY_READ_BUFFER, 0);
    return usage == GL_STATIC_DRAW ? bytes : QByteArray("not a static draw buffer");
}

// Each row carries its setter and its two readers as functions, so one test body serves all four
// slots and both index widths.
void TestGLVAOStorage::setterUploads_data()
{
    QTest::addColumn<Setter>("setter");
    QTest::addColumn<SlotValue>("slotId");
    QTest::addColumn<SlotValue>("slotCount");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<unsigned int>("expectedCount");

    // These 24 floats are eight positions of three, and the expected count is 24: a slot counts
    // elements, not vertices.
    const QList<float> cube = {0, 0, 0, 1, 1, 1, -1, 2, 0.5f, 3, -4, 5, 6, 7, 8, 9, 10, 11,
                               12, 13, 14, 15, 16, 17};
    const QList<float> coords = {0.0f, 1.0f, 0.25f, 0.75f};
    // 65535 is the largest 16-bit value, and 70000 below does not fit in 16 bits. Storing either
    // list in the other width would change the bytes that are read back.
    const QList<quint16> shortIndices = {0, 1, 2, 2, 3, 0, 65535};
    const QList<quint32> longIndices = {0, 70000, 2};
    QTest::newRow("eight positions")
            << Setter([cube](ZrVAOObject& v) { return v.setVertices(cube); })
            << SlotValue([](ZrVAOObject& v) { return v.VBOVerticesId(); })
            << SlotValue([](ZrVAOObject& v) { return v.VBOVertexCount(); }) << bytesOf(cube)
            << 24u;
    QTest::newRow("normals") << Setter([cube](ZrVAOObject& v) { return v.setNormals(cube); })
                             << SlotValue([](ZrVAOObject& v) { return v.VBONormalsId(); })
                             << SlotValue([](ZrVAOObject& v) { return v.VBONormalCount(); })
                             << bytesOf(cube) << 24u;
    QTest::newRow("texture coords")
            << Setter([coords](ZrVAOObject& v) { return v.setTextureCoords(coords); })
            << SlotValue([](ZrVAOObject& v) { return v.VBOTextureCoordsId(); })
            << SlotValue([](ZrVAOObject& v) { return v.VBOTextureCoordCount(); })
            << bytesOf(coords) << 4u;
    QTest::newRow("16-bit indices")
            << Setter([shortIndices](ZrVAOObject& v) { return v.setIndices(shortIndices); })
            << SlotValue([](ZrVAOObject& v) { return v.VBOIndicesId(); })
            << SlotValue([](ZrVAOObject& v) { return v.VBOIndexCount(); })
            << bytesOf(shortIndices) << 7u;
    QTest::newRow("32-bit indices")
            << Setter([longIndices](ZrVAOObject& v) { return v.setIndices(longIndices); })
            << SlotValue([](ZrVAOObject& v) { return v.VBOIndicesId(); })
            << SlotValue([](ZrVAOObject& v) { return v.VBOIndexCount(); })
            << bytesOf(longIndices) << 3u;
    // An empty list is still a successful upload: the slot gets a buffer with a nonzero name, a
    // size of zero and a count of 0.
    QTest::newRow("empty positions")
            << Setter([](ZrVAOObject& v) { return v.setVertices({}); })
            << SlotValue([](ZrVAOObject& v) { return v.VBOVerticesId(); })
            << SlotValue([](ZrVAOObject& v) { return v.VBOVertexCount(); }) << QByteArray() << 0u;
}

void TestGLVAOStorage::setterUploads()
{
    QFETCH(Setter, setter);
    QFETCH(SlotValue, slotId);
    QFETCH(SlotValue, slotCount);
    QFETCH(QByteArray, expected);
    QFETCH(unsigned int, expectedCount);

    ZrVAOObject* vao = ZrVAOStorage::globalInstance()->createVAO(&m_window->RC());
    QVERIFY(vao);
    QVERIFY(setter(*vao));
    QCOMPARE(slotCount(*vao), expectedCount);
    const unsigned int first = slotId(*vao);
    QVERIFY(first != 0);
    // A generated name becomes a buffer at its first binding, so this tells a real buffer from a
    // name that is merely reserved.
    QVERIFY(m_gl->glIsBuffer(first));
    QCOMPARE(_bufferBytes(first), expected);

    // Filled again: the first buffer goes before the second is made.
    QVERIFY(setter(*vao));
    QVERIFY(slotId(*vao) != 0);
    QCOMPARE(_bufferBytes(slotId(*vao)), expected);
    // The driver may give the freed name out again. The names are then equal, and glIsBuffer would
    // speak of the new buffer.
    if (slotId(*vao) != first)
        QVERIFY(!m_gl->glIsBuffer(first));
    QCOMPARE(m_gl->glGetError(), GLenum(GL_NO_ERROR));
    ZrVAOStorage::globalInstance()->releaseVAO(vao);
}

// Both overloads fill the same slot. Five 16-bit indices take 10 bytes and two 32-bit ones take 8,
// so anything left of the first upload shows in the size or the bytes.
void TestGLVAOStorage::secondIndicesReplaceFirst()
{
    ZrVAOObject* vao = ZrVAOStorage::globalInstance()->createVAO(&m_window->RC());
    QVERIFY(vao->setIndices(QList<quint16>{1, 2, 3, 4, 5}));
    const QList<quint32> second = {7, 8};
    QVERIFY(vao->setIndices(second));
    QCOMPARE(vao->VBOIndexCount(), 2u);
    QCOMPARE(_bufferBytes(vao->VBOIndicesId()), bytesOf(second));
    ZrVAOStorage::globalInstance()->releaseVAO(vao);
}

void TestGLVAOStorage::boundingBoxFromVertices_data()
{
    QTest::addColumn<QList<float>>("vertices");
    QTest::addColumn<QVector3D>("ftl");
    QTest::addColumn<QVector3D>("bbr");
    QTest::addColumn<float>("rightX");

    // The whole points are (1, 2, 3) and (4, 5, 6); the 7 begins no third one. FTL takes the
    // smallest x with the largest y and z, giving (1, 5, 6), and BBR takes the opposite of each,
    // giving (4, 2, 3).
    QTest::newRow("trailing float ignored") << QList<float>{1, 2, 3, 4, 5, 6, 7}
                                            << QVector3D(1, 5, 6) << QVector3D(4, 2, 3) << 4.0f;
    // The largest x is -1. A search that started its maximum at zero would answer 0 here.
    QTest::newRow("all x negative") << QList<float>{-3, 0, 0, -1, 1, 1, -2, 2, -2}
                                    << QVector3D(-3, 2, 1) << QVector3D(-1, 0, -2) << -1.0f;
    // Without a point the extremes keep their starting values, the minimum at kMax and the maximum
    // at -kMax, so the box is inside out.
    constexpr float kMax = std::numeric_limits<float>::max();
    QTest::newRow("empty") << QList<float>{} << QVector3D(kMax, -kMax, -kMax)
                           << QVector3D(-kMax, kMax, kMax) << -kMax;
}

void TestGLVAOStorage::boundingBoxFromVertices()
{
    QFETCH(QList<float>, vertices);
    QFETCH(QVector3D, ftl);
    QFETCH(QVector3D, bbr);
    QFETCH(float, rightX);

    ZrVAOObject* vao = ZrVAOStorage::globalInstance()->createVAO(&m_window->RC());
    QVERIFY(vao->setVertices(vertices));
    // The trailing float is left out of the box only: the first row still counts and uploads 7
    // elements.
    QCOMPARE(vao->VBOVertexCount(), unsigned(vertices.size()));
    QCOMPARE(_bufferBytes(vao->VBOVerticesId()), bytesOf(vertices));
    Zr3DBoundingBox& box = vao->boundingBox();
    QCOMPARE(box.FTL(), ftl);
    QCOMPARE(box.BBR(), bbr);
    for (const QVector3D& corner : {box.FTR(), box.FBR(), box.BTR(), box.BBR()})
        QCOMPARE(corner.x(), rightX);
    QCOMPARE(box.data().size(), 8);
    // Setting the vertices does not fill updatedData, which stays at eight null vectors.
    QCOMPARE(box.updatedData(), QList<QVector3D>(8));
    ZrVAOStorage::globalInstance()->releaseVAO(vao);
}

// Binding and releasing a slot that has no buffer must leave no GL error behind.
void TestGLVAOStorage::emptySlots()
{
    ZrVAOObject* vao = ZrVAOStorage::globalInstance()->createVAO(&m_window->RC());
    QVERIFY(vao->name().startsWith(QStringLiteral("ZrObject")));
    QCOMPARE(vao->id(), vao->VAOid());
    QVERIFY(!vao->VBOVertices() && !vao->VBONormals() && !vao->VBOTextureCoords()
            && !vao->VBOIndices());
    QCOMPARE(vao->VBONormalsId(), 0u);
    vao->bind();
    vao->bindVBONormals();
    vao->releaseVBONormals();
    vao->release();
    // A vertex array becomes an object at its first binding.
    QVERIFY(m_gl->glIsVertexArray(vao->id()));
    QCOMPARE(m_gl->glGetError(), GLenum(GL_NO_ERROR));
    ZrVAOStorage::globalInstance()->releaseVAO(vao);
}

void TestGLVAOStorage::releaseVAO()
{
    ZrVAOObject* none = nullptr;
    // A null pointer is accepted and stays null.
    ZrVAOStorage::globalInstance()->releaseVAO(none);
    QVERIFY(!none);

    ZrVAOObject* vao = ZrVAOStorage::globalInstance()->createVAO(&m_window->RC());
    QVERIFY(vao->setVertices({0, 0, 0}));
    // The names are copied first, because releaseVAO takes the object away and sets the caller's
    // pointer to null.
    const unsigned int id = vao->id();
    const unsigned int buffer = vao->VBOVerticesId();
    ZrVAOStorage::globalInstance()->releaseVAO(vao);
    QVERIFY(!vao);
    QVERIFY(!m_gl->glIsVertexArray(id));
    QVERIFY(!m_gl->glIsBuffer(buffer));
}

void TestGLVAOStorage::itemHandsItsVAOBack()
{
    auto item = std::make_unique<HoldingItem>();
    ZrVAOObject* vao = ZrVAOStorage::globalInstance()->createVAO(&m_window->RC());
    const unsigned int id = vao->id();
    // Without this binding glIsVertexArray would be false from the start, and the last check would
    // prove nothing.
    vao->bind();
    vao->release();
    QVERIFY(m_gl->glIsVertexArray(id));
    item->hold(vao);
    QVERIFY(item->visible());
    QVERIFY(!item->isInitialized());
    // No releaseVAO follows: the end of the item alone has to delete the vertex array.
    item.reset();
    QVERIFY(!m_gl->glIsVertexArray(id));
}

void TestGLVAOStorage::slotOnDestroyedUsesTheEndingStorage_data()
{
    QTest::addColumn<bool>("makesOne");
    QTest::newRow("releases another vertex array") << false;
    QTest::newRow("makes a new vertex array") << true;
}

// In a child, whose storage may end: a slot that waits for a lock its own
// thread holds never returns, and the alarm ends the child. The vertex
// arrays are made and deleted on the context that the child's thread kept
// current.
void TestGLVAOStorage::slotOnDestroyedUsesTheEndingStorage()
{
    QFETCH(bool, makesOne);

    const ChildRun run = runInChild([this, makesOne] {
        ::alarm(30);
        ZrVAOStorage* storage = ZrVAOStorage::globalInstance();
        ZrVAOObject* first = storage->createVAO(&m_window->RC());
        // The storage may have deleted it already.
        QPointer<ZrVAOObject> second = storage->createVAO(&m_window->RC());
        int destroyed = 0;
        const auto count = [&destroyed] { ++destroyed; };
        // Slots of one signal run in the order of their connection, so each end is counted before
        // the slot below acts on it.
        QObject::connect(first, &QObject::destroyed, count);
        QObject::connect(second, &QObject::destroyed, count);
        // The storage is the context object, so Qt calls this slot only while the storage's
        // QObject part is alive. The arrays therefore have to go before that part is torn down.
        QObject::connect(first, &QObject::destroyed, storage, [&] {
            if (makesOne) {
                QObject::connect(storage->createVAO(&m_window->RC()), &QObject::destroyed, count);
            } else if (ZrVAOObject* other = second) {
                // releaseVAO takes a plain pointer by reference, hence the copy out of the
                // QPointer, which is null if the second array has already gone.
                storage->releaseVAO(other);
            }
        }, Qt::DirectConnection);
        delete storage;
        return QByteArray::number(destroyed);
    });
    // Zero means that no signal ended the child, the alarm's included.
    QCOMPARE(run.signal, 0);
    // The two arrays end once each, which gives 2. The one made while the storage is ending must
    // be deleted as well, which gives 3.
    QCOMPARE(run.output, makesOne ? QByteArray("3") : QByteArray("2"));
}

#include "tst_gl_vaostorage.moc"

} // namespace

QTEST_MAIN(TestGLVAOStorage)
