/*
 * Runs ZrShaderProgram against a real OpenGL context and judges it by what the driver holds
 * afterwards: uniforms are read back with glGetUniform, and failures are compared with the
 * recorded log messages. One window is made in initTestCase() and its render collection's program
 * serves several tests, so uniform values stay from one test to the next. The other tests build a
 * local program, and those that compile shaders in it end by binding the shared one again. Table
 * rows carry a uniform's name, the call that loads it and the floats expected back.
 */
#include "testutilgl.h"
#include "zrconfig.h"
#include "zrshaderprogram.h"

#include "recordinglogger.h"

#include <QOpenGLFunctions_3_3_Core>
#include <QTest>

#include <functional>

namespace {

using namespace Zr;

using Loader = std::function<void(ZrShaderProgram&)>;

// Qt Test calls the private slots in the order of declaration, with initTestCase() first and
// cleanupTestCase() last. A slot ending in _data fills the table for the slot of the same name,
// which then runs once per row.
class TestGLShaderProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void loaderReachesItsUniform_data();
    void loaderReachesItsUniform();
    void viewMatricesAsTwoLoads();
    void lightsCappedAtSixteen_data();
    void lightsCappedAtSixteen();
    void unlinkedProgramSendsNothing();
    void attributes();
    void renewFailures_data();
    void renewFailures();
    void renewComputeOnly();
    void addSourceAndBindMessages();
    void readFromConfig_data();
    void readFromConfig();
    void readFromNullConfig();

private:
    // Reads the first `count` floats of a uniform back from the driver; `count` may be at most 16.
    QList<float> _floats(ZrShaderProgram& shaders, const char* name, int count);
    // Same for int and bool uniforms, converted to float so that one column type can hold the
    // expected values of both kinds.
    QList<float> _ints(ZrShaderProgram& shaders, const char* name, int count);

    // Declared before the window, which is created with a pointer to it: members are destroyed in
    // reverse order, so the logger outlives the window.
    RecordingLogger m_logger;
    std::unique_ptr<ZrOpenGLWindow> m_window;
    QOpenGLFunctions_3_3_Core* m_gl = nullptr;
};

// Sixteen consecutive values, for example 1 to 16 for base 1. No two entries are equal, so a
// transposed or shifted upload cannot go unnoticed.
QMatrix4x4 sampleMatrix(float base)
{
    QMatrix4x4 matrix;
    for (int i = 0; i < 16; ++i)
        matrix.data()[i] = base + static_cast<float>(i);
    return matrix;
}

// Column by column, as QMatrix4x4 stores its values and as glGetUniformfv hands a matrix back, so
// both lists compare entry by entry.
QList<float> matrixFloats(const QMatrix4x4& matrix)
{
    return QList<float>(matrix.constData(), matrix.constData() + 16);
}

void TestGLShaderProgram::initTestCase()
{
    // When a check fails here, Qt Test skips the test slots, so they can use m_window and m_gl
    // without testing them for null.
    m_window = createTestWindow(&m_logger);
    QVERIFY2(m_window, qPrintable(m_logger.problems().join('\n')));
    m_gl = glCore(*m_window);
    QVERIFY(m_gl);
}

void TestGLShaderProgram::cleanupTestCase()
{
    m_window.reset();
}

QList<float> TestGLShaderProgram::_floats(ZrShaderProgram& shaders, const char* name, int count)
{
    // The driver writes as many values as the uniform has, whatever `count` says, so the buffer
    // has room for the largest one read here, a 4 by 4 matrix. A vec3 fills the first three
    // entries and mid() cuts off the rest.
    QList<float> values(16, 0.0f);
    const GLuint id = shaders.program().programId();
    // An unknown name gives location -1. The call then raises a GL error and leaves the zeros in
    // place, so a caller expecting 0 needs glGetError() to tell the two apart.
    m_gl->glGetUniformfv(id, shaders.program().uniformLocation(name), values.data());
    return values.mid(0, count);
}

QList<float> TestGLShaderProgram::_ints(ZrShaderProgram& shaders, const char* name, int count)
{
    QList<GLint> values(16, 0);
    const GLuint id = shaders.program().programId();
    // A bool uniform comes back as 0 or 1 through this call too.
    m_gl->glGetUniformiv(id, shaders.program().uniformLocation(name), values.data());
    QList<float> result;
    for (int i = 0; i < count; ++i)
        result.append(static_cast<float>(values.at(i)));
    return result;
}

void TestGLShaderProgram::loaderReachesItsUniform_data()
{
    QTest::addColumn<QByteArray>("uniform");
    QTest::addColumn<Loader>("loader");
    QTest::addColumn<bool>("isInt");
    QTest::addColumn<QList<float>>("expected");

    // The rows run after this function has returned, so the lambdas capture the matrix by value.
    const QMatrix4x4 m = sampleMatrix(1.0f);
    QTest::newRow("object matrix") << QByteArray("uniObjectMatrix")
                                   << Loader([m](ZrShaderProgram& s) { s.loadObjectMatrix(m); })
                                   << false << matrixFloats(m);
    QTest::newRow("projection matrix")
            << QByteArray("uniProjectionMatrix")
            << Loader([m](ZrShaderProgram& s) { s.loadProjectionMatrix(m); }) << false
            << matrixFloats(m);
    QTest::newRow("camera matrix") << QByteArray("uniCameraMatrix")
                                   << Loader([m](ZrShaderProgram& s) { s.loadCameraMatrix(m); })
                                   << false << matrixFloats(m);
    // The enumerator has to arrive in the shader as the integer 1.
    QTest::newRow("texture type")
            << QByteArray("uniTextureType")
            << Loader([](ZrShaderProgram& s) { s.loadTextureType(ShaderTextureCubeMap); }) << true
            << QList<float>{1};
    QTest::newRow("lights count") << QByteArray("uniLightsCount")
                                  << Loader([](ZrShaderProgram& s) { s.loadLightsCount(7); })
                                  << true << QList<float>{7};
    QTest::newRow("specular") << QByteArray("uniEnableSpecularLight")
                              << Loader([](ZrShaderProgram& s) { s.loadEnableSpecularLight(true); })
                              << true << QList<float>{1};
    QTest::newRow("shine damper") << QByteArray("uniShineDamper")
                                  << Loader([](ZrShaderProgram& s) { s.loadShineDamper(2.5f); })
                                  << false << QList<float>{2.5f};
    QTest::newRow("reflectivity") << QByteArray("uniReflectivity")
                                  << Loader([](ZrShaderProgram& s) { s.loadReflectivity(0.25f); })
                                  << false << QList<float>{0.25f};
    QTest::newRow("fake lighting") << QByteArray("uniUseFakeLighting")
                                   << Loader([](ZrShaderProgram& s) { s.loadUseFakeLighting(true); })
                                   << true << QList<float>{1};
    // An array element is looked up by its full name, index included. The three light rows use
    // slot 3, the last slot 15 and the first slot 0, each with another of the light's vectors.
    QTest::newRow("light position 3")
            << QByteArray("uniLightPosition[3]")
            << Loader([](ZrShaderProgram& s) { s.loadLightPosition(3, QVector3D(1, 2, 3)); })
            << false << QList<float>{1, 2, 3};
    QTest::newRow("light colour 15")
            << QByteArray("uniLightColour[15]")
            << Loader([](ZrShaderProgram& s) { s.loadLightColour(15, QVector3D(0.5f, 0.25f, 1)); })
            << false << QList<float>{0.5f, 0.25f, 1};
    QTest::newRow("light attenuation 0")
            << QByteArray("uniLightAttenuation[0]")
            << Loader([](ZrShaderProgram& s) {
                   s.loadLightAttenuation(0, QVector3D(1, 0.01f, 0.002f));
               })
            << false << QList<float>{1, 0.01f, 0.002f};
    // Slots 16 and -1 lie outside 0 to 15. Slot 15 is filled with 3s first, so a 16 clamped to the
    // last slot would show up as 9s, and the test's check of glGetError() covers calls that OpenGL
    // rejects.
    QTest::newRow("light slot 16 is ignored")
            << QByteArray("uniLightColour[15]")
            << Loader([](ZrShaderProgram& s) {
                   s.loadLightColour(15, QVector3D(3, 3, 3));
                   s.loadLightColour(16, QVector3D(9, 9, 9));
                   s.loadLightColour(-1, QVector3D(9, 9, 9));
               })
            << false << QList<float>{3, 3, 3};
    QTest::newRow("fog on") << QByteArray("uniEnableFog")
                            << Loader([](ZrShaderProgram& s) { s.loadEnableFog(true); }) << true
                            << QList<float>{1};
    // In a full run this follows the row that leaves 1 in the shared program, so a loader that
    // does nothing would read back 1 instead of 0.
    QTest::newRow("fog off") << QByteArray("uniEnableFog")
                             << Loader([](ZrShaderProgram& s) { s.loadEnableFog(false); }) << true
                             << QList<float>{0};
    QTest::newRow("fog density") << QByteArray("uniFogDensity")
                                 << Loader([](ZrShaderProgram& s) { s.loadFogDensity(0.004f); })
                                 << false << QList<float>{0.004f};
    QTest::newRow("fog gradient") << QByteArray("uniFogGradient")
                                  << Loader([](ZrShaderProgram& s) { s.loadFogGradient(2); })
                                  << false << QList<float>{2};
    QTest::newRow("fog lower") << QByteArray("uniFogLowerLimit")
                               << Loader([](ZrShaderProgram& s) { s.loadFogLowerLimit(100); })
                               << false << QList<float>{100};
    QTest::newRow("fog upper") << QByteArray("uniFogUpperLimit")
                               << Loader([](ZrShaderProgram& s) { s.loadFogUpperLimit(150); })
                               << false << QList<float>{150};
    QTest::newRow("sky colour")
            << QByteArray("uniSkyColour")
            << Loader([](ZrShaderProgram& s) { s.loadSkyColour(QVector3D(0, 0, 0.8f)); }) << false
            << QList<float>{0, 0, 0.8f};
}

void TestGLShaderProgram::loaderReachesItsUniform()
{
    QFETCH(QByteArray, uniform);
    QFETCH(Loader, loader);
    QFETCH(bool, isInt);
    QFETCH(QList<float>, expected);

    ZrShaderProgram& shaders = m_window->RC().shaders();
    // glUniform calls act on the program in use, so the shared program is bound before the loader
    // runs.
    QVERIFY(shaders.bind());
    loader(shaders);
    const QList<float> actual = isInt ? _ints(shaders, uniform.constData(), expected.size())
                                      : _floats(shaders, uniform.constData(), expected.size());
    QCOMPARE(actual, expected);
    // Catches more than a bad load: reading a uniform that does not exist raises an error here as
    // well, even when the zeros returned match the expected value.
    QCOMPARE(m_gl->glGetError(), GLenum(GL_NO_ERROR));
}

void TestGLShaderProgram::viewMatricesAsTwoLoads()
{
    ZrShaderProgram& shaders = m_window->RC().shaders();
    QVERIFY(shaders.bind());
    // The two matrices hold 10 to 25 and -20 to -5. They share no value, so swapped arguments
    // would fail both comparisons.
    const QMatrix4x4 p = sampleMatrix(10.0f);
    const QMatrix4x4 c = sampleMatrix(-20.0f);
    shaders.loadViewMatrices(p, c);
    QCOMPARE(_floats(shaders, "uniProjectionMatrix", 16), matrixFloats(p));
    QCOMPARE(_floats(shaders, "uniCameraMatrix", 16), matrixFloats(c));
}

void TestGLShaderProgram::lightsCappedAtSixteen_data()
{
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("expectedCount");

    // The window's sun comes first.
    QTest::newRow("sun alone") << 0 << 1;
    // 15 added lights and the sun make 16, the limit itself, so nothing is dropped yet.
    QTest::newRow("sixteen") << 15 << 16;
    // Here 1 + 19 = 20 lights exist, and the count sent to the shader has to stop at 16.
    QTest::newRow("twenty") << 19 << 16;
}

// Checks the count and the last slot in use. With 19 added lights that is slot 15, where a cap
// that is off by one would show first.
void TestGLShaderProgram::lightsCappedAtSixteen()
{
    QFETCH(int, added);
    QFETCH(int, expectedCount);

    ZrRenderCollection& rc = m_window->RC();
    QList<Zr3DLight*> extra;
    // Position and attenuation depend on i, so a slot filled from a neighbouring light is told
    // apart.
    for (int i = 0; i < added; ++i)
        extra.append(rc.lights().addLight(QVector3D(i, 2 * i, 3 * i), QVector3D(0.1f * i, 0, 1),
                                          QVector3D(1, 0.5f, i)));
    rc.bindShaders();
    rc.loadLightsParamteres();
    ZrShaderProgram& shaders = rc.shaders();
    QCOMPARE(_ints(shaders, "uniLightsCount", 1), QList<float>{float(expectedCount)});
    // The expected values come from the collection's own list: slot n has to hold entry n,
    // whatever order the list keeps.
    const QList<Zr3DLight*> lights = rc.lights().renderingLights();
    const int last = expectedCount - 1;
    const QByteArray slot = QByteArray::number(last);
    QCOMPARE(_floats(shaders, "uniLightPosition[" + slot + "]", 3),
             (QList<float>{lights[last]->positionX(), lights[last]->positionY(),
                           lights[last]->positionZ()}));
    const QVector3D attenuation = lights[last]->attenuation();
    QCOMPARE(_floats(shaders, "uniLightAttenuation[" + slot + "]", 3),
             (QList<float>{attenuation.x(), attenuation.y(), attenuation.z()}));
    // The window is shared between rows, so lights left behind would raise the next row's count.
    for (Zr3DLight* light : extra)
        rc.lights().removeLight(light);

    // Disabled lights are sent as a count of 0 although the sun is still in the collection. They
    // are enabled again before the comparison, because a failing QCOMPARE returns at once and
    // would leave them off for later tests.
    rc.lights().setEnabled(false);
    rc.loadLightsParamteres();
    rc.lights().setEnabled(true);
    QCOMPARE(_ints(shaders, "uniLightsCount", 1), QList<float>{0});
}

void TestGLShaderProgram::unlinkedProgramSendsNothing()
{
    // This program gets no shaders and is not linked, while the window's program is the one in
    // use. A load that went through regardless would therefore land in the window's uniforms.
    ZrShaderProgram fresh;
    m_window->RC().shaders().bind();
    fresh.loadObjectMatrix(sampleMatrix(5.0f));
    fresh.loadLightColour(2, QVector3D(1, 1, 1));
    fresh.loadSkyColour(QVector3D(1, 1, 1));
    QCOMPARE(m_gl->glGetError(), GLenum(GL_NO_ERROR));
    // The 5 to 20 offered to the fresh program must not turn up in the bound one.
    QVERIFY(_floats(m_window->RC().shaders(), "uniObjectMatrix", 16) != matrixFloats(sampleMatrix(5)));
}

// Attribute locations are 0 or higher when the linked program uses the attribute and -1 when it
// does not, which is OpenGL's own convention.
void TestGLShaderProgram::attributes()
{
    ZrShaderProgram& shaders = m_window->RC().shaders();
    QVERIFY(shaders.attrVerticesPosition() >= 0);
    QVERIFY(shaders.attrNormal() >= 0);
    QVERIFY(shaders.attrTextureCoordinates() >= 0);

    ZrShaderProgram plain;
    // The position feeds gl_Position, so the linker cannot drop it as unused. Normal and texture
    // coordinates are not declared at all, which is what the two -1 checks rely on.
    plain.setVertexShader(QStringLiteral("#version 140\nin vec3 inVerticesPosition;\n"
                                         "void main() { gl_Position = vec4(inVerticesPosition, 1.0); }\n"));
    plain.setFragmentShader(QStringLiteral("#version 140\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n"));
    QVERIFY2(plain.renewShaders(), qPrintable(plain.lastErrorStr()));
    QVERIFY(plain.attrVerticesPosition() >= 0);
    QCOMPARE(plain.attrNormal(), -1);
    QCOMPARE(plain.attrTextureCoordinates(), -1);
    // The local program dies when the test returns, so the shared one is put back in use for the
    // tests that follow.
    m_window->RC().bindShaders();
}

void TestGLShaderProgram::renewFailures_data()
{
    QTest::addColumn<QString>("vertex");
    QTest::addColumn<QString>("fragment");
    QTest::addColumn<QString>("expectedStart");
    QTest::addColumn<QString>("expectedInLog");
    // Number of shaders still attached after the failure, which tells how far renewShaders() got:
    // 0 for a broken vertex stage, 1 for a broken fragment stage after a good vertex stage, 2 when
    // both compile and the link fails.
    QTest::addColumn<int>("attached");

    const QString vertex = testShaderSource(QStringLiteral("core.vert"));
    QTest::newRow("no stage") << QString() << QString()
                              << QStringLiteral("There is no any shader program!") << QString() << 0;
    QTest::newRow("broken fragment")
            << vertex << testShaderSource(QStringLiteral("broken.frag"))
            << QStringLiteral("Couldn't load fragment shader program! ")
            << QStringLiteral("undeclaredColour") << 1;
    // The fragment source is fine here, yet 0 shaders are expected: a failed vertex stage ends the
    // attempt before the fragment stage is attached.
    QTest::newRow("broken vertex")
            << QStringLiteral("#version 140\nvoid main() { gl_Position = nothing; }\n")
            << testShaderSource(QStringLiteral("core.frag"))
            << QStringLiteral("Couldn't load vertex shader program! ") << QStringLiteral("nothing")
            << 0;
    // Each stage compiles by itself. The linker is what sees `shared` leave as a vec3 and arrive
    // as a vec2.
    QTest::newRow("mismatched varying")
            << QStringLiteral("#version 140\nout vec3 shared;\n"
                              "void main() { shared = vec3(1.0); gl_Position = vec4(0.0); }\n")
            << QStringLiteral("#version 140\nin vec2 shared;\nout vec4 c;\n"
                              "void main() { c = vec4(shared, 0.0, 1.0); }\n")
            << QStringLiteral("Couldn't link shader programs! ") << QStringLiteral("shared") << 2;
}

// Starts from a program that links, then swaps in the row's sources, so the test also shows that a
// failed renewal does not leave the previous program usable.
void TestGLShaderProgram::renewFailures()
{
    QFETCH(QString, vertex);
    QFETCH(QString, fragment);
    QFETCH(QString, expectedStart);
    QFETCH(QString, expectedInLog);
    QFETCH(int, attached);

    RecordingLogger logger;
    ZrShaderProgram shaders;
    shaders.setLogger(&logger);
    shaders.setVertexShader(testShaderSource(QStringLiteral("core.vert")));
    shaders.setFragmentShader(testShaderSource(QStringLiteral("core.frag")));
    QVERIFY(shaders.renewShaders());
    // Proves that the first renewal gave a working program before it is replaced.
    const int objectMatrix = shaders.program().uniformLocation("uniObjectMatrix");
    QVERIFY(objectMatrix >= 0);

    shaders.setVertexShader(vertex);
    shaders.setFragmentShader(fragment);
    QVERIFY(!shaders.renewShaders());
    QVERIFY2(shaders.lastErrorStr().startsWith(expectedStart), qPrintable(shaders.lastErrorStr()));
    QVERIFY(shaders.lastErrorStr().contains(expectedInLog));
    // Exactly one critical message is expected, with the same text as lastErrorStr(). The good
    // renewal before it must have logged none.
    QCOMPARE(logger.messages(QtCriticalMsg), QStringList{shaders.lastErrorStr()});
    QCOMPARE(shaders.program().shaders().size(), attached);
    QVERIFY(!shaders.program().isLinked());
    m_window->RC().bindShaders();
}

// A compute stage is enough by itself, in contrast to the row without any stage, which is refused.
void TestGLShaderProgram::renewComputeOnly()
{
    ZrShaderProgram shaders;
    shaders.setComputeShader(QStringLiteral("#version 430\nlayout(local_size_x = 1) in;\n"
                                            "void main() {}\n"));
    QVERIFY2(shaders.renewShaders(), qPrintable(shaders.lastErrorStr()));
    QCOMPARE(shaders.program().shaders().size(), 1);
    // shaderType() returns a flags type, so the plain enumerator is wrapped to give QCOMPARE two
    // operands of one type.
    QCOMPARE(shaders.program().shaders().first()->shaderType(),
             QOpenGLShader::ShaderType(QOpenGLShader::Compute));
    // A program without a vertex stage cannot draw, so it is released and the window's program
    // takes its place.
    shaders.release();
    m_window->RC().bindShaders();
}

void TestGLShaderProgram::addSourceAndBindMessages()
{
    RecordingLogger logger;
    ZrShaderProgram shaders;
    shaders.setLogger(&logger);
    const QByteArray broken = testShaderSource(QStringLiteral("broken.frag")).toUtf8();
    QVERIFY(!shaders.addSource(QOpenGLShader::Fragment, broken));
    // The wording of a compile error depends on the driver, so the expected message is built from
    // the program's log instead of fixed text.
    const QString log = shaders.program().log();
    // arg() with two values fills both places in one pass, so a percent sign with a digit inside
    // the log is not mistaken for a place to fill.
    QCOMPARE(shaders.lastErrorStr(),
             QStringLiteral("Couldn't load shader! Error: '%1'. Shader: \n'%2'\n")
                     .arg(log, QString::fromUtf8(broken)));
    // A source that does not compile is not kept as the fragment shader.
    QVERIFY(shaders.fragmentShader().isEmpty());

    // `v` leaves as a vec3 and is read as a vec2, so both sources are accepted one by one and the
    // fault appears at the link.
    QVERIFY(shaders.addSource(QOpenGLShader::Vertex,
                              "#version 140\nout vec3 v;\nvoid main() { gl_Position = vec4(0.0); }\n"));
    QVERIFY(shaders.addSource(QOpenGLShader::Fragment,
                              "#version 140\nin vec2 v;\nout vec4 c;\nvoid main() { c = vec4(v, 0, 1); }\n"));
    // link() has not been called, so the link takes place within bind(), and its failure has to be
    // reported as a bind error.
    QVERIFY(!shaders.bind());
    QVERIFY2(shaders.lastErrorStr().startsWith(QStringLiteral("Couldn't bind shader programs! Error: '")),
             qPrintable(shaders.lastErrorStr()));
    m_window->RC().bindShaders();
}

void TestGLShaderProgram::readFromConfig_data()
{
    QTest::addColumn<QByteArray>("fragmentFile");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<int>("attached");

    QTest::newRow("vertex and fragment") << QByteArray("core.frag") << true << 2;
    // The vertex shader read before the failing fragment stays attached, hence 1.
    QTest::newRow("fragment fails") << QByteArray("broken.frag") << false << 1;
}

void TestGLShaderProgram::readFromConfig()
{
    QFETCH(QByteArray, fragmentFile);
    QFETCH(bool, expected);
    QFETCH(int, attached);

    const QByteArray folder = QByteArray(ZR_TEST_DATA "/shaders/");
    // Keys name the program and then the stage. The entry for `other` points at a source that does
    // not compile, so picking up another program's entries would make the good row fail.
    QList<QByteArray> lines = {"[General]", "Shaders.terrain.Vertex=" + folder + "core.vert",
                               "Shaders.terrain.Fragment=" + folder + fragmentFile,
                               "Shaders.other.Vertex=" + folder + "broken.frag"};
    // A stage after a failed one is not even compiled.
    if (!expected)
        lines.append("Shaders.terrain.Compute=" + folder + "core.vert");
    ZrConfig config;
    QVERIFY(config.load(writeIniFile(QStringLiteral("shaders.ini"), lines)));
    RecordingLogger logger;
    ZrShaderProgram shaders;
    shaders.setLogger(&logger);
    QCOMPARE(shaders.readFromConfig(&config, QStringLiteral("terrain")), expected);
    QCOMPARE(shaders.program().shaders().size(), attached);
    QCOMPARE(shaders.vertexShader(), testShaderSource(QStringLiteral("core.vert")));
    if (expected) {
        // Reading the config compiles and attaches the stages; linking is a separate step, and
        // uniform locations exist after it.
        QVERIFY(shaders.link());
        QVERIFY(shaders.program().uniformLocation("uniSkyColour") >= 0);
    } else {
        // The message ends with the source in quotes. This text is the tail of broken.frag
        // followed by the closing quote, so the error reported last is the fragment's and not one
        // of the compute entry after it.
        QVERIFY(shaders.lastErrorStr().contains(QStringLiteral("undeclaredColour;\n}\n'\n")));
        QVERIFY(shaders.fragmentShader().isEmpty());
    }
    m_window->RC().bindShaders();
}

// A null config is refused with a message of its own, before there is anything to compile.
void TestGLShaderProgram::readFromNullConfig()
{
    ZrShaderProgram shaders;
    RecordingLogger logger;
    shaders.setLogger(&logger);
    QVERIFY(!shaders.readFromConfig(nullptr, QStringLiteral("terrain")));
    QCOMPARE(shaders.lastErrorStr(), QStringLiteral("Config pointer is NULL!"));
}

#include "tst_gl_shaderprogram.moc"

} // namespace

// Defines main(), which has to stand outside the unnamed namespace. The class is still visible
// here because this is the same translation unit.
QTEST_MAIN(TestGLShaderProgram)
