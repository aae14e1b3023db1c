#include "zr3dwavefrontobj.h"

namespace Zr {

Zr3DWavefrontObj::Zr3DWavefrontObj(const QString& name, QObject* parent)
    : ZrRenderQueueItem(name, parent)
{
}

Zr3DWavefrontObj::~Zr3DWavefrontObj() = default;

void Zr3DWavefrontObj::setFilesPath(const QString& textureFile, const QString& objFile)
{
    m_textureFilePath = textureFile;
    m_objFilePath = objFile;
}

} // namespace Zr
