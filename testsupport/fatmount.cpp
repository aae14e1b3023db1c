/*
 * Builds an empty FAT image in the given folder and mounts it on a subfolder, remembering whether
 * every step worked so that the destructor unmounts only what was mounted.
 */
#include "fatmount.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <sys/mount.h>

FatMount::FatMount(const QString& folder)
    : m_mountPoint(folder + QStringLiteral("/fat"))
{
    const QString image = folder + QStringLiteral("/fat.img");
    const auto run = [](const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit
               && process.exitCode() == 0;
    };
    QFile file(image);
    // The chain stops at the first step that fails and leaves m_mounted false. The image is 4 <<
    // 20 = 4194304 bytes, sized before mkfs.fat formats it.
    m_mounted = QFile::exists(QStringLiteral("/dev/fuse")) && QDir().mkpath(m_mountPoint)
                && file.open(QIODevice::WriteOnly) && file.resize(4 << 20)
                && run(QStringLiteral("mkfs.fat"), {image})
                && run(QStringLiteral("fusefat"),
                       {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("rw+"), image, m_mountPoint});
}

FatMount::~FatMount()
{
    if (m_mounted)
        ::umount2(QFile::encodeName(m_mountPoint).constData(), MNT_DETACH);
}
