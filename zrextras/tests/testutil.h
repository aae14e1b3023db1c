#ifndef ZREXTRAS_TESTUTIL_H
#define ZREXTRAS_TESTUTIL_H

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Bytes that compress poorly, the same for the same seed.
QByteArray noiseBytes(int size, quint32 seed);
// Runs a program to its end; its standard output, or an empty array with ok
// false when it cannot start or exits with an error.
QByteArray runProgram(const QString& program, const QStringList& arguments,
                      const QString& workingFolder, bool* ok);
// The path of a file that an installed Debian package ships, empty when the
// package does not ship it.
QString packageFile(const QString& package, const QString& fileName);
// Every file under a folder, relative to it, sorted.
QStringList filesUnder(const QString& folder);
// The names of the archive stores' own folders directly in a folder, sorted;
// their names are told by hand, not by the class that makes them.
QStringList storeFolders(const QString& folder);
// The texts with each store folder's name in a path written "<store>".
QStringList withStoreFolderNamed(QStringList texts);

// A fresh temporary folder, the current folder while it lives: relative paths
// of one test land in a folder of their own.
class CurrentScratchFolder
{
public:
    CurrentScratchFolder();
    ~CurrentScratchFolder();

    bool isValid() const;
    // The current folder as the system spells it.
    QString path() const;

private:
    QString m_previous;
    QTemporaryDir m_dir;
    bool m_entered = false;
};

#endif
