/*
 * Gives tests repeatable bytes, the output of other programs, sorted folder listings and a current
 * folder of their own. Names that differ from run to run are matched by pattern or replaced with a
 * fixed word, so that results can be compared as plain lists.
 */
#include "testutil.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

QByteArray noiseBytes(int size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

QByteArray runProgram(const QString& program, const QStringList& arguments,
                      const QString& workingFolder, bool* ok)
{
    QProcess process;
    process.setWorkingDirectory(workingFolder);
    process.start(program, arguments);
    // False after two minutes as well as when the program did not start; ok must not be null.
    const bool finished = process.waitForFinished(120000);
    *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return *ok ? process.readAllStandardOutput() : QByteArray();
}

QString packageFile(const QString& package, const QString& fileName)
{
    bool ok = false;
    const QByteArray listing = runProgram(QStringLiteral("dpkg"), {QStringLiteral("-L"), package},
                                          QDir::currentPath(), &ok);
    // The first path whose last component matches wins. When dpkg fails the listing is empty and
    // nothing is found.
    for (const QString& line : QString::fromLocal8Bit(listing).split(QLatin1Char('\n'))) {
        if (QFileInfo(line).fileName() == fileName)
            return line;
    }
    return QString();
}

QStringList filesUnder(const QString& folder)
{
    QStringList files;
    const QDir root(QDir(folder).absolutePath());
    // Without the Hidden filter, names that begin with a dot would be missed.
    QDirIterator it(root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(root.relativeFilePath(it.next()));
    files.sort();
    return files;
}

QStringList storeFolders(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".zrstore-??????")},
                                  QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QStringList withStoreFolderNamed(QStringList texts)
{
    // Needs a slash on both sides: "a/.zrstore-Ab12Cd/x" becomes "a/<store>/x", but a text that
    // begins with the folder's name stays as it is.
    static const QRegularExpression storeFolder(QStringLiteral("/\\.zrstore-[^/]{6}/"));
    for (QString& text : texts)
        text.replace(storeFolder, QStringLiteral("/<store>/"));
    return texts;
}

CurrentScratchFolder::CurrentScratchFolder()
    : m_previous(QDir::currentPath())
{
    m_entered = m_dir.isValid() && QDir::setCurrent(m_dir.path());
}

CurrentScratchFolder::~CurrentScratchFolder()
{
    // Leaves the folder before m_dir, destroyed after this body, removes it.
    QDir::setCurrent(m_previous);
}

bool CurrentScratchFolder::isValid() const
{
    return m_entered;
}

QString CurrentScratchFolder::path() const
{
    return QDir::currentPath();
}
