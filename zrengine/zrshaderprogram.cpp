/*
 * Compiles GLSL stages into one Qt shader program and feeds it uniform values. Shader text arrives
 * either through readFromConfig(), which compiles each file and leaves linking to link(), or
 * through stored stage texts that renewShaders() compiles, links and binds in one go. Both routes
 * end in _getAllUniformLocation(), which fills the location caches the load functions read. Every
 * uniform value passes through _send(), which drops it when the location is -1. All of this needs
 * a current OpenGL context, and uniforms reach the program only while it is bound.
 */
#include "zrshaderprogram.h"

#include "zrconfigiface.h"
#include "zrfilestorages.h"

namespace Zr {

namespace {

// Ties one stage to its Qt type, the last part of its config key and the message that
// _buildProgram() fills with the log.
struct StageInfo
{
    QOpenGLShader::ShaderTypeBit type;
    const char* keySuffix;
    const char* failure;
};

// Indexed by the Stage enum of the class, so the rows must stay in that order: entry 2 is Geometry
// in both. A swapped row would compile a text as the wrong stage type.
const std::array<StageInfo, 6> kStages = {{
        {QOpenGLShader::Vertex, "Vertex", "Couldn't load vertex shader program! %1"},
        {QOpenGLShader::Fragment, "Fragment", "Couldn't load fragment shader program! %1"},
        {QOpenGLShader::Geometry, "Geometry", "Couldn't load geometry shader program! %1"},
        {QOpenGLShader::TessellationControl, "TessellationControl",
         "Couldn't load tessellation control shader program! %1"},
        {QOpenGLShader::TessellationEvaluation, "TessellationEvaluation",
         "Couldn't load tessellation evaluation shader program! %1"},
        {QOpenGLShader::Compute, "Compute", "Couldn't load compute shader program! %1"},
}};

// Indexed by the Uniform enum, so names and enumerators must move together; for example
// UseFakeLighting is 8 and uniUseFakeLighting is the ninth name.
const std::array<const char*, 15> kUniformNames = {{
        "uniObjectMatrix", "uniProjectionMatrix", "uniCameraMatrix", "uniTextureType",
        "uniLightsCount", "uniEnableSpecularLight", "uniShineDamper", "uniReflectivity",
        "uniUseFakeLighting", "uniEnableFog", "uniFogDensity", "uniFogGradient",
        "uniFogLowerLimit", "uniFogUpperLimit", "uniSkyColour",
}};

} // namespace

ZrShaderProgram::ZrShaderProgram(QObject* parent)
    : QObject(parent)
    , ZrObject()
{
    // -1 is Qt's value for an unknown uniform, so loads made before the first link are dropped by
    // _send() instead of using uninitialised numbers.
    m_locations.fill(-1);
}

ZrShaderProgram::~ZrShaderProgram()
{
    m_program.removeAllShaders();
}

// Compiles and attaches one stage, but does not keep its text in m_stages. A later renewShaders()
// rebuilds from m_stages alone, so a shader added only here is gone after that.
bool ZrShaderProgram::addSource(QOpenGLShader::ShaderType type, const QByteArray& source)
{
    if (m_program.addShaderFromSourceCode(type, source))
        return true;
    _setLastError(QStringLiteral("Couldn't load shader! Error: '%1'. Shader: \n'%2'\n")
                          .arg(m_program.log(), QString::fromLocal8Bit(source)),
                  ZR_SOURCE_POS);
    return false;
}

bool ZrShaderProgram::link()
{
    if (!m_program.link()) {
        _setLastError(QStringLiteral("Couldn't link shader programs! %1").arg(m_program.log()),
                      ZR_SOURCE_POS);
        return false;
    }
    // Linking may assign new locations, so the cache is refreshed after each success; on failure
    // the old values stay.
    _getAllUniformLocation();
    return true;
}

bool ZrShaderProgram::bind()
{
    if (m_program.bind())
        return true;
    _setLastError(QStringLiteral("Couldn't bind shader programs! Error: '%1'").arg(m_program.log()),
                  ZR_SOURCE_POS);
    return false;
}

void ZrShaderProgram::release()
{
    m_program.release();
}

// On success the program is left bound, because _buildProgram() binds it as its last step.
bool ZrShaderProgram::renewShaders()
{
    if (const ZrError error = _buildProgram(); error.isError()) {
        _setLastError(error.message(), ZR_SOURCE_POS);
        return false;
    }
    _writeLog(QStringLiteral("Shader programs are initialized"), QtDebugMsg, ZR_SOURCE_POS);
    _getAllUniformLocation();
    return true;
}

ZrError ZrShaderProgram::_buildProgram()
{
    // Shaders from an earlier build or from addSource() would otherwise be linked together with
    // the new ones.
    m_program.removeAllShaders();
    bool anyStage = false;
    for (int stage = 0; stage < StageCount; ++stage) {
        if (m_stages[stage].isEmpty())
            continue;
        anyStage = true;
        if (!m_program.addShaderFromSourceCode(kStages[stage].type, m_stages[stage]))
            return ZrError(QString::fromLatin1(kStages[stage].failure).arg(m_program.log()));
    }
    if (!anyStage)
        return ZrError(QStringLiteral("There is no any shader program!"));
    if (!m_program.link())
        return ZrError(QStringLiteral("Couldn't link shader programs! %1").arg(m_program.log()));
    if (!m_program.bind())
        return ZrError(QStringLiteral("Couldn't bind shader programs! %1").arg(m_program.log()));
    return ZrError();
}

bool ZrShaderProgram::readFromConfig(ZrConfigIface* config, const QString& name)
{
    if (!config) {
        _setLastError(QStringLiteral("Config pointer is NULL!"), ZR_SOURCE_POS);
        return false;
    }
    bool result = true;
    for (int stage = 0; stage < StageCount && result; ++stage) {
        // With the name "Sprite" the vertex stage reads the key "Shaders.Sprite.Vertex".
        const QString key
                = QStringLiteral("Shaders.%1.%2").arg(name, kStages[stage].keySuffix);
        QString path = config->getStrValue(key, QString());
        // A stage without a path is optional; any text already stored for it stays in m_stages.
        if (path.isEmpty())
            continue;
        const QByteArray source = ZrFileStorages::globalInstace()->content(path);
        result = addSource(kStages[stage].type, source);
        // Kept so that a later renewal builds the same program.
        if (result)
            m_stages[stage] = QString::fromLocal8Bit(source);
    }
    return result;
}

// Asks Qt on each call instead of caching; the answer is -1 if the program is not linked or has no
// such active attribute.
int ZrShaderProgram::attrVerticesPosition()
{
    return m_program.attributeLocation("inVerticesPosition");
}

int ZrShaderProgram::attrNormal()
{
    return m_program.attributeLocation("inNormals");
}

int ZrShaderProgram::attrTextureCoordinates()
{
    return m_program.attributeLocation("inTextureCoordinates");
}

void ZrShaderProgram::loadObjectMatrix(const QMatrix4x4& matrix)
{
    _setUniform(ObjectMatrix, matrix);
}

void ZrShaderProgram::loadProjectionMatrix(const QMatrix4x4& matrix)
{
    _setUniform(ProjectionMatrix, matrix);
}

void ZrShaderProgram::loadCameraMatrix(const QMatrix4x4& matrix)
{
    _setUniform(CameraMatrix, matrix);
}

void ZrShaderProgram::loadViewMatrices(const QMatrix4x4& projection, const QMatrix4x4& camera)
{
    _setUniform(ProjectionMatrix, projection);
    _setUniform(CameraMatrix, camera);
}

void ZrShaderProgram::loadTextureType(const Zr3DShaderTextureTypes& type)
{
    // The shader receives the enumerator's number, so the enum values and the tests in the GLSL
    // code have to agree.
    _setUniform(TextureType, static_cast<int>(type));
}

void ZrShaderProgram::loadLightsCount(const int& count)
{
    _setUniform(LightsCount, count);
}

void ZrShaderProgram::loadEnableSpecularLight(const bool& enable)
{
    _setUniform(EnableSpecularLight, enable);
}

void ZrShaderProgram::loadShineDamper(const float& damper)
{
    _setUniform(ShineDamper, damper);
}

void ZrShaderProgram::loadReflectivity(const float& reflectivity)
{
    _setUniform(Reflectivity, reflectivity);
}

void ZrShaderProgram::loadUseFakeLighting(const bool& use)
{
    _setUniform(UseFakeLighting, use);
}

void ZrShaderProgram::loadLightPosition(const int& index, const QVector3D& position)
{
    // Slots 0 to 15 are accepted; index 16 or -1 is ignored without an error message.
    if (_isLightSlot(index))
        _send(m_lightLocations[index].position, position);
}

void ZrShaderProgram::loadLightColour(const int& index, const QVector3D& colour)
{
    if (_isLightSlot(index))
        _send(m_lightLocations[index].colour, colour);
}

void ZrShaderProgram::loadLightAttenuation(const int& index, const QVector3D& attenuation)
{
    if (_isLightSlot(index))
        _send(m_lightLocations[index].attenuation, attenuation);
}

void ZrShaderProgram::loadEnableFog(const bool& enable)
{
    _setUniform(EnableFog, enable);
}

void ZrShaderProgram::loadFogDensity(const float& density)
{
    _setUniform(FogDensity, density);
}

void ZrShaderProgram::loadFogGradient(const float& gradient)
{
    _setUniform(FogGradient, gradient);
}

void ZrShaderProgram::loadFogLowerLimit(const float& limit)
{
    _setUniform(FogLowerLimit, limit);
}

void ZrShaderProgram::loadFogUpperLimit(const float& limit)
{
    _setUniform(FogUpperLimit, limit);
}

void ZrShaderProgram::loadSkyColour(const QVector3D& colour)
{
    _setUniform(SkyColour, colour);
}

// Refills both caches from the linked program. The two loops rely on the enum keeping
// UseFakeLighting directly before EnableFog; a uniform inserted between them would never be looked
// up and would stay at -1.
void ZrShaderProgram::_getAllUniformLocation()
{
    for (int uniform = ObjectMatrix; uniform <= UseFakeLighting; ++uniform)
        _lookUp(static_cast<Uniform>(uniform));
    for (int slot = 0; slot < kMaxLights; ++slot) {
        const QString index = QString::number(slot);
        LightLocations& light = m_lightLocations[slot];
        // Each array element has a location of its own: slot 3 asks for "uniLightPosition[3]".
        // Slots beyond the array declared in the shader come back as -1.
        light.position = m_program.uniformLocation(QStringLiteral("uniLightPosition[%1]").arg(index));
        light.colour = m_program.uniformLocation(QStringLiteral("uniLightColour[%1]").arg(index));
        light.attenuation =
                m_program.uniformLocation(QStringLiteral("uniLightAttenuation[%1]").arg(index));
    }
    for (int uniform = EnableFog; uniform <= SkyColour; ++uniform)
        _lookUp(static_cast<Uniform>(uniform));
}

void ZrShaderProgram::_lookUp(Uniform uniform)
{
    m_locations[uniform] = m_program.uniformLocation(kUniformNames[uniform]);
}

// Booleans travel as 0 or 1, so the shaders may declare them bool or int.
void ZrShaderProgram::_setUniform(Uniform uniform, bool value)
{
    _send(m_locations[uniform], static_cast<GLint>(value ? 1 : 0));
}

void ZrShaderProgram::_setUniform(Uniform uniform, int value)
{
    _send(m_locations[uniform], static_cast<GLint>(value));
}

void ZrShaderProgram::_setUniform(Uniform uniform, float value)
{
    _send(m_locations[uniform], static_cast<GLfloat>(value));
}

void ZrShaderProgram::_setUniform(Uniform uniform, const QVector3D& value)
{
    _send(m_locations[uniform], value);
}

void ZrShaderProgram::_setUniform(Uniform uniform, const QMatrix4x4& value)
{
    _send(m_locations[uniform], value);
}

// Qt's matrix setter reaches for the program's functions before it looks at
// the location, which crashes on a program that never linked.
template <typename Value>
void ZrShaderProgram::_send(int location, const Value& value)
{
    // Uniforms the GLSL compiler removed as unused also have -1, so one set of loaders serves
    // shaders that use only some of the names.
    if (location != -1)
        m_program.setUniformValue(location, value);
}

} // namespace Zr
