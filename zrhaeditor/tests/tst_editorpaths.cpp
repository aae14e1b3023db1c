/*
 * Checks where the editor finds its settings file and which folder it picks for its log. init()
 * points the XDG variables into a temporary folder and empties it before each test and data row,
 * so that no row sees another's files. configFile() then creates the files its row asks for and
 * compares the path found. logFolder() takes the write permission from the current folder to force
 * the fallback.
 */
#include "zrhaeditorpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

// Creates the missing parent folders first, since QFile::open() makes none; false means that the
// file could not be opened or written.
bool writeFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("Build.Program=asm\n") > 0;
}

// Each test works in a home of its own: the current folder stands for the
// program's, as main() makes it.
class tst_EditorPaths : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_home.filePath(QStringLiteral("system"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
        // The current folder is not part of m_home, so the file of an earlier row must be removed
        // by name.
        QFile::remove(QStringLiteral("zrhaeditor.cfg"));
        for (const char* folder : {"config", "system", "data"})
            QDir(m_home.filePath(QLatin1String(folder))).removeRecursively();
    }

    void configFile_data()
    {
        QTest::addColumn<bool>("besideProgram");
        QTest::addColumn<bool>("user");
        QTest::addColumn<bool>("system");
        QTest::addColumn<QString>("expected");
        QTest::newRow("beside the program first") << true << true << true << "program";
        QTest::newRow("the user's") << false << true << true << "user";
        QTest::newRow("the system's") << false << false << true << "system";
        // What the message about a missing file names.
        QTest::newRow("none: the user's") << false << false << false << "user";
    }

    void configFile()
    {
        QFETCH(bool, besideProgram);
        QFETCH(bool, user);
        QFETCH(bool, system);
        QFETCH(QString, expected);
        const QString app = QCoreApplication::applicationName();
        const QMap<QString, QString> files{
                {QStringLiteral("program"), QStringLiteral("./zrhaeditor.cfg")},
                {QStringLiteral("user"),
                 m_home.filePath(QStringLiteral("config/%1/zrhaeditor.cfg").arg(app))},
                {QStringLiteral("system"),
                 m_home.filePath(QStringLiteral("system/%1/zrhaeditor.cfg").arg(app))}};
        if (besideProgram)
            QVERIFY(writeFile(files[QStringLiteral("program")]));
        if (user)
            QVERIFY(writeFile(files[QStringLiteral("user")]));
        if (system)
            QVERIFY(writeFile(files[QStringLiteral("system")]));
        // The paths are compared as text, so the file beside the program must come back with its
        // leading "./".
        QCOMPARE(zrHAEditorPaths::configFile(), files[expected]);
    }

    void logFolder()
    {
        QCOMPARE(zrHAEditorPaths::logFolder(), QDir::currentPath());
        // Permission bits don't stop root: the folder would stay writable and the fallback would
        // not be reached.
        if (::geteuid() == 0)
            QSKIP("Root writes every folder; the install test starts the editor as another user.");
        const QString current = QDir::currentPath();
        QFile::setPermissions(current, QFile::ReadOwner | QFile::ExeOwner);
        const QString folder = zrHAEditorPaths::logFolder();
        // Given back before the first comparison, because a failing QCOMPARE returns at once and
        // would leave the folder read-only.
        QFile::setPermissions(current, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString data = m_home.filePath(
                QStringLiteral("data/%1").arg(QCoreApplication::applicationName()));
        QCOMPARE(folder, data);
        // init() removed this folder, so logFolder() itself must have created it.
        QVERIFY(QFileInfo(data).isDir());
    }

private:
    QTemporaryDir m_home;
};

#include "tst_editorpaths.moc"

} // namespace

QTEST_GUILESS_MAIN(tst_EditorPaths)
