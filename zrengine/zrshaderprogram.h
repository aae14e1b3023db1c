/*
 * Declares a Qt object that owns an OpenGL shader program together with the source text of its
 * stages. There are two ways to a usable program: set the stage texts and call renewShaders(), or
 * attach sources with addSource() or readFromConfig() and then call link() and bind(). The load
 * functions come after that, since they use locations found by name at link time. Two private
 * enums index the stage and uniform arrays, and their last enumerators give the array sizes.
 */
#ifndef ZRSHADERPROGRAM_H
#define ZRSHADERPROGRAM_H

#include "zr3dshadertexturetypes.h"
#include "zrengine_global.h"
#include "zrerror.h"
#include "zrobject.h"

#include <QByteArray>
#include <QMatrix4x4>
#include <QObject>
#include <QOpenGLShader>
#include <QOpenGLShaderProgram>
#include <QString>
#include <QVector3D>

#include <array>

class ZrConfigIface;

namespace Zr {

// The engine's one GLSL program: six stage texts, built with their own messages,
// and the locations of the fixed uniforms cached after every link, so that the
// per-frame loaders never look a name up.
class ZRENGINE_EXPORT ZrShaderProgram : public QObject, public ZrObject
{
    Q_OBJECT

public:
    // Sizes the light cache and bounds the slot index. Each slot has three locations, so a link
    // looks up 48 light uniforms.
    static constexpr int kMaxLights = 16;

    explicit ZrShaderProgram(QObject* parent = nullptr);
    ~ZrShaderProgram() override;

    // Linking through this reference bypasses link() and leaves the cached locations as they were.
    QOpenGLShaderProgram& program() { return m_program; }

    QString vertexShader() const { return m_stages[Vertex]; }
    QString fragmentShader() const { return m_stages[Fragment]; }
    QString geometryShader() const { return m_stages[Geometry]; }
    QString tessellationControlShader() const { return m_stages[TessellationControl]; }
    QString tessellationEvaluationShader() const { return m_stages[TessellationEvaluation]; }
    QString computeShader() const { return m_stages[Compute]; }
    // The setters only store text; nothing is compiled before renewShaders(). An empty text takes
    // the stage out of the next build.
    void setVertexShader(const QString& source) { m_stages[Vertex] = source; }
    void setFragmentShader(const QString& source) { m_stages[Fragment] = source; }
    void setGeometryShader(const QString& source) { m_stages[Geometry] = source; }
    void setTessellationControlShader(const QString& source)
    {
        m_stages[TessellationControl] = source;
    }
    void setTessellationEvaluationShader(const QString& source)
    {
        m_stages[TessellationEvaluation] = source;
    }
    void setComputeShader(const QString& source) { m_stages[Compute] = source; }

    bool addSource(QOpenGLShader::ShaderType type, const QByteArray& source);
    bool link();
    bool bind();
    void release();
    bool renewShaders();
    // Compiles and attaches the configured stage files; the caller links.
    bool readFromConfig(ZrConfigIface* config, const QString& name);

    int attrVerticesPosition();
    int attrNormal();
    int attrTextureCoordinates();

    void loadObjectMatrix(const QMatrix4x4& matrix);
    void loadProjectionMatrix(const QMatrix4x4& matrix);
    void loadCameraMatrix(const QMatrix4x4& matrix);
    void loadViewMatrices(const QMatrix4x4& projection, const QMatrix4x4& camera);
    void loadTextureType(const Zr3DShaderTextureTypes& type);
    void loadLightsCount(const int& count);
    void loadEnableSpecularLight(const bool& enable);
    void loadShineDamper(const float& damper);
    void loadReflectivity(const float& reflectivity);
    void loadUseFakeLighting(const bool& use);
    void loadLightPosition(const int& index, const QVector3D& position);
    void loadLightColour(const int& index, const QVector3D& colour);
    void loadLightAttenuation(const int& index, const QVector3D& attenuation);
    void loadEnableFog(const bool& enable);
    void loadFogDensity(const float& density);
    void loadFogGradient(const float& gradient);
    void loadFogLowerLimit(const float& limit);
    void loadFogUpperLimit(const float& limit);
    void loadSkyColour(const QVector3D& colour);

protected:
    void _getAllUniformLocation();

private:
    // Values are indices into m_stages and into kStages in the source file, so a new stage needs a
    // row there at the same position.
    enum Stage {
        Vertex = 0,
        Fragment,
        Geometry,
        TessellationControl,
        TessellationEvaluation,
        Compute,
        StageCount
    };

    // Single uniforms in the order of lookup: the nine before the lights, then
    // the six after them.
    enum Uniform {
        // Starts at 0 because these values index m_locations and kUniformNames directly.
        ObjectMatrix = 0,
        ProjectionMatrix,
        CameraMatrix,
        TextureType,
        LightsCount,
        EnableSpecularLight,
        ShineDamper,
        Reflectivity,
        UseFakeLighting,
        EnableFog,
        FogDensity,
        FogGradient,
        FogLowerLimit,
        FogUpperLimit,
        SkyColour,
        // Not a uniform: it sizes m_locations and has to stay last.
        UniformCount
    };

    ZrError _buildProgram();

    // Locations of one light's three array elements; they start at -1, so loads for a slot are
    // dropped until a link finds it.
    struct LightLocations
    {
        int position = -1;
        int colour = -1;
        int attenuation = -1;
    };

    void _setUniform(Uniform uniform, bool value);
    void _setUniform(Uniform uniform, int value);
    void _setUniform(Uniform uniform, float value);
    void _setUniform(Uniform uniform, const QVector3D& value);
    void _setUniform(Uniform uniform, const QMatrix4x4& value);
    // Defined in the source file, so only code there can instantiate it.
    template <typename Value>
    void _send(int location, const Value& value);
    void _lookUp(Uniform uniform);
    // Guards the array access in the three light loaders, which take indices from the caller.
    static bool _isLightSlot(int index) { return index >= 0 && index < kMaxLights; }

    QOpenGLShaderProgram m_program;
    std::array<QString, StageCount> m_stages;
    // Has no initialiser of its own: the constructor fills it with -1.
    std::array<int, UniformCount> m_locations;
    std::array<LightLocations, kMaxLights> m_lightLocations;
};

} // namespace Zr

#endif
