#include "filebytes.h"
#include "pipewithreader.h"
#include "zrsavefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
namespace ZR_FILE_ID {

using Zr::ZrSaveFile;

class tst_SaveFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void commitReplacesAndKeepsPermissions_data();
    void commitReplacesAndKeepsPermissions();
    void uncommittedLeavesOldFile_data();
    void uncommittedLeavesOldFile();
    void anyEntryReplacesWhatStandsThere();
    void leftoversMatchTheFilter();
    void longNamesSave_data();
    void longNamesSave();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    QStringList entries() const
    {
        return QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                     | QDir::NoDotAndDotDot,
                                             QDir::Name);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_SaveFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_SaveFile::cleanup()
{
    m_dir.reset();
}

void tst_SaveFile::commitReplacesAndKeepsPermissions_data()
{
    QTest::addColumn<ZrSaveFile::Sync>("sync");
    QTest::newRow("synced") << ZrSaveFile::Sync::ToDisk;
    QTest::newRow("not synced") << ZrSaveFile::Sync::Skip;
}

void tst_SaveFile::commitReplacesAndKeepsPermissions()
{
    QFETCH(ZrSaveFile::Sync, sync);
    const QString file = path(QStringLiteral("a.bin"));
    QVERIFY(writeFileBytes(file, "old"));
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
    const QFile::Permissions permissions = QFileInfo(file).permissions();
    ZrSaveFile save(file, ZrSaveFile::Existing::RegularFileOnly, sync);
    QVERIFY(save.open());
    QVERIFY(save.write("new "));
    QVERIFY(save.write("bytes"));
    QCOMPARE(fileBytes(file), QByteArray("old"));
    QVERIFY(save.commit());
    QCOMPARE(fileBytes(file), QByteArray("new bytes"));
    QCOMPARE(QFileInfo(file).permissions(), permissions);
    QCOMPARE(entries(), QStringList{QStringLiteral("a.bin")});
}

void tst_SaveFile::uncommittedLeavesOldFile_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("cancelled") << true;
    QTest::newRow("destroyed") << false;
}

// A set of files is replaced only once all are written: until each commit,
// every old file stays and nothing is left beside it.
void tst_SaveFile::uncommittedLeavesOldFile()
{
    QFETCH(bool, cancel);
    const QString first = path(QStringLiteral("first.bin"));
    const QString second = path(QStringLiteral("second.bin"));
    QVERIFY(writeFileBytes(first, "old 1"));
    QVERIFY(writeFileBytes(second, "old 2"));
    {
        ZrSaveFile one(first);
        ZrSaveFile two(second);
        QVERIFY(one.open() && one.write("new 1"));
        QVERIFY(two.open() && two.write("new 2"));
        QCOMPARE(entries().size(), 4);
        if (cancel) {
            one.cancel();
            two.cancel();
            QVERIFY(!one.commit());
        }
    }
    QCOMPARE(fileBytes(first), QByteArray("old 1"));
    QCOMPARE(fileBytes(second), QByteArray("old 2"));
    QCOMPARE(entries(), (QStringList{QStringLiteral("first.bin"), QStringLiteral("second.bin")}));
}

// Where the owner of a folder had put its own file, a link or a pipe may
// stand now: the new file takes the name without writing through either.
void tst_SaveFile::anyEntryReplacesWhatStandsThere()
{
    const QString outside = path(QStringLiteral("outside.bin"));
    const QString link = path(QStringLiteral("link.bin"));
    QVERIFY(writeFileBytes(outside, "theirs"));
    QVERIFY(QFile::link(outside, link));
    ZrSaveFile overLink(link, ZrSaveFile::Existing::AnyEntry);
    QVERIFY(overLink.open() && overLink.write("mine") && overLink.commit());
    QVERIFY(!QFileInfo(link).isSymLink());
    QCOMPARE(fileBytes(link), QByteArray("mine"));
    QCOMPARE(fileBytes(outside), QByteArray("theirs"));

    const QString pipeName = path(QStringLiteral("pipe.bin"));
    const PipeWithReader pipe(pipeName);
    QVERIFY(pipe.isValid());
    ZrSaveFile overPipe(pipeName, ZrSaveFile::Existing::AnyEntry);
    QVERIFY(overPipe.open() && overPipe.write("mine") && overPipe.commit());
    QCOMPARE(fileBytes(pipeName), QByteArray("mine"));

    ZrSaveFile regularOnly(path(QStringLiteral("folder")));
    QVERIFY(QDir().mkpath(path(QStringLiteral("folder"))));
    QVERIFY(!regularOnly.open());
    QCOMPARE(regularOnly.errorString(), QStringLiteral("It is not a regular file."));
}

// What a killed writer leaves beside a file is found by the filter, and the
// file itself is not.
void tst_SaveFile::leftoversMatchTheFilter()
{
    const QString file = path(QStringLiteral("x.cache"));
    ZrSaveFile save(file);
    QVERIFY(save.open() && save.write("x"));
    const QStringList found = QDir(m_dir->path())
                                      .entryList({ZrSaveFile::newFileFilter(QStringLiteral("*.cache"))},
                                                 QDir::Files | QDir::Hidden);
    QCOMPARE(found.size(), 1);
    QVERIFY(found.first().startsWith(QStringLiteral(".x.cache.")));
    QVERIFY(save.commit());
    QVERIFY(QDir(m_dir->path())
                    .entryList({ZrSaveFile::newFileFilter(QStringLiteral("*.cache"))}, QDir::Files)
                    .isEmpty());
}

// The new file is ".<name>.XXXXXX"; a name too long for that is cut at a
// character's start, so every name the file system takes (255 bytes) saves.
void tst_SaveFile::longNamesSave_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kept");

    const QString ascii247(247, QLatin1Char('n'));
    const QString accented(127, QChar(0xE9));
    QString smileys;
    for (int i = 0; i < 63; ++i)
        smileys += QString::fromUtf8("\xF0\x9F\x98\x80");
    QTest::newRow("short") << "x.bin" << "x.bin";
    QTest::newRow("247 bytes, the longest kept whole") << ascii247 << ascii247;
    QTest::newRow("249 bytes") << QString(249, QLatin1Char('n')) << ascii247;
    QTest::newRow("255 bytes") << QString(255, QLatin1Char('n')) << ascii247;
    QTest::newRow("127 accented letters, 254 bytes") << accented << accented.left(123);
    QTest::newRow("cut before a two-byte letter") << QLatin1Char('a') + accented
                                                  << QLatin1Char('a') + accented.left(123);
    QTest::newRow("four-byte letters") << smileys + QStringLiteral("abc") << smileys.left(2 * 61);
}

void tst_SaveFile::longNamesSave()
{
    QFETCH(QString, name);
    QFETCH(QString, kept);
    QVERIFY(QFile::encodeName(name).size() <= 255);

    ZrSaveFile save(path(name));
    QVERIFY2(save.open(), qPrintable(save.errorString()));
    QVERIFY(save.write("long"));
    const QStringList written = entries();
    QCOMPARE(written.size(), 1);
    QVERIFY(QFile::encodeName(written.first()).size() <= 255);
    const QString prefix = QLatin1Char('.') + kept + QLatin1Char('.');
    QVERIFY2(written.first().startsWith(prefix), qPrintable(written.first()));
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{6}$"))
                    .match(written.first().mid(prefix.size()))
                    .hasMatch());
    QVERIFY2(save.commit(), qPrintable(save.errorString()));
    QCOMPARE(entries(), QStringList{name});
    QCOMPARE(fileBytes(path(name)), QByteArray("long"));
}

#include "tst_savefile.moc"

} // namespace ZR_FILE_ID
} // namespace

QTEST_GUILESS_MAIN(ZR_FILE_ID::tst_SaveFile)
