/*
 * Checks that a set of files is saved as a whole: a commit either writes every target or leaves
 * the folder as it was. Each test starts with a fresh temporary folder, queues bytes in a set,
 * which changes nothing on disk, and then commits. Snapshots of the whole folder are compared, so
 * a stray extra file shows up as surely as wrong bytes. The failure test puts one obstacle in the
 * way of one file, takes a snapshot, commits and expects the same snapshot again. A second folder
 * holds what the planted links lead to, to show that nothing is written through them.
 */
#include "filebytes.h"
#include "filesizelimit.h"
#include "otheruser.h"
#include "pipewithreader.h"
#include "unprivilegedfileaccess.h"
#include "zrsavefileset.h"
#include "zrutils.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Zr::ZrSaveFileSet;
using Zr::ZrUtils;

// Names and contents of the three files every test writes.
const QByteArray firstBytes(100, 'a');
// The three sizes differ so that a limit of 150 bytes lets the first file through and stops this
// one.
const QByteArray secondBytes(200, 'b');
const QByteArray thirdBytes(300, 'c');

class tst_SaveFileSet : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around each row of a data-driven test, so no row sees the
    // files or permissions of the one before.
    void init();
    void cleanup();

    void commitWritesEveryFile_data();
    void commitWritesEveryFile();
    void failureLeavesEveryOldFile_data();
    void failureLeavesEveryOldFile();
    void laterBytesOfANameWin();
    void textFilesJoinTheSet();
    void longestNamesSave();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // Snapshot of the folder by entry name. isFile() follows links, so a link to a regular file
    // shows the bytes behind it, while a folder, pipe, device or dangling link is only marked and
    // never opened.
    QMap<QString, QByteArray> files() const
    {
        QMap<QString, QByteArray> found;
        const QDir dir(m_dir->path());
        // Without QDir::System, pipes, devices and dangling links would not be listed, and a
        // commit that removed or replaced one could go unnoticed.
        for (const QString& name :
             dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            found.insert(name, QFileInfo(dir.filePath(name)).isFile() ? fileBytes(dir.filePath(name))
                                                                     : QByteArray("<special>"));
        return found;
    }
    // By path, or as entries of the folder open at folder.
    void addThree(ZrSaveFileSet& set, int folder = -1) const
    {
        // The order matters: the failure rows rely on one.bin coming before two.bin and three.bin.
        const QList<QPair<QString, QByteArray>> three{
            {"one.bin", firstBytes}, {"two.bin", secondBytes}, {"three.bin", thirdBytes}};
        for (const auto& [name, bytes] : three) {
            const QString failure = QFileInfo(name).baseName() + " failed";
            // Handles are zero or greater, so the default of -1 selects the form by path.
            if (folder >= 0)
                set.add(folder, name, bytes, failure);
            else
                set.add(path(name), bytes, failure);
        }
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    // Where the links of an attack lead.
    std::unique_ptr<QTemporaryDir> m_outside;
};

void tst_SaveFileSet::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_outside = std::make_unique<QTemporaryDir>();
    QVERIFY(m_outside->isValid());
}

void tst_SaveFileSet::cleanup()
{
    // The read-only row takes away the right to write, and without it the files inside could not
    // be deleted with the folder.
    QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_dir.reset();
    m_outside.reset();
}

void tst_SaveFileSet::commitWritesEveryFile_data()
{
    QTest::addColumn<bool>("atHandle");
    QTest::newRow("by path") << false;
    QTest::newRow("at a folder handle") << true;
}

void tst_SaveFileSet::commitWritesEveryFile()
{
    QFETCH(bool, atHandle);
    QVERIFY(writeFileBytes(path("two.bin"), "old"));
    // O_PATH gives a handle that only marks the place of the folder: entries can be opened
    // relative to it, but the folder itself cannot be read through it.
    const int folder = ::open(QFile::encodeName(m_dir->path()).constData(),
                              O_PATH | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(folder >= 0);
    ZrSaveFileSet set;
    addThree(set, atHandle ? folder : -1);
    // Adding only queues the bytes; the old content must stand until commit.
    QCOMPARE(files().value("two.bin"), QByteArray("old"));
    // The result is kept and checked after the close, because a failing QVERIFY returns from the
    // function at once and would leak the handle.
    const bool committed = set.commit();
    ::close(folder);
    QVERIFY2(committed, qPrintable(set.errorString()));
    QVERIFY(set.isEmpty());
    const QMap<QString, QByteArray> expected{
        {"one.bin", firstBytes}, {"two.bin", secondBytes}, {"three.bin", thirdBytes}};
    // Comparing the whole folder also proves that no temporary file stays behind.
    QCOMPARE(files(), expected);
    QVERIFY(set.failedFile().isEmpty());
}

void tst_SaveFileSet::failureLeavesEveryOldFile_data()
{
    QTest::addColumn<bool>("atHandle");
    QTest::addColumn<QString>("attack");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("reason");
    const QString special = QStringLiteral("Couldn't open file: '%1'! It is not a regular file.");
    // The failing file is the first, second or third depending on the obstacle, so a failure is
    // met both before and after other files of the set have been dealt with.
    for (const bool atHandle : {false, true}) {
        const char* form = atHandle ? "at a folder handle: " : "by path: ";
        QTest::addRow("%spipe", form) << atHandle << "pipe" << "three.bin" << special;
        QTest::addRow("%slink to a device", form) << atHandle << "device" << "two.bin" << special;
        QTest::addRow("%sfolder", form) << atHandle << "folder" << "two.bin" << special;
        // With a limit of 150 bytes the 100 of one.bin fit and the 200 of two.bin do not, so the
        // error comes after one file has already been handled.
        QTest::addRow("%sdisk full part way", form)
            << atHandle << "size limit" << "two.bin" << "Error in write file: '%1'! File too large";
        QTest::addRow("%sread-only folder", form)
            << atHandle << "read-only" << "one.bin"
            << "Couldn't open file: '%1' for write! Permission denied";
    }
    // By path a link to a file is followed on purpose; at a handle no link is.
    QTest::newRow("at a folder handle: link to a file")
        << true << "link" << "two.bin" << special;
    QTest::newRow("at a folder handle: dangling link")
        << true << "dangling link" << "three.bin" << special;
    // By path, not when another user planted it in a folder they may write.
    const QString notFollowed = QStringLiteral(
        "Couldn't open file: '%1' for write! The link '%2' belongs to another user: not followed.");
    // The two-argument arg() replaces both places in one pass, so "%1" can be put back as plain
    // text for the test to fill with the full path. The link itself is named by its bare entry
    // name.
    QTest::newRow("by path: another user's link to a file")
        << false << "nobody's link" << "two.bin" << notFollowed.arg("%1", "two.bin");
    QTest::newRow("by path: another user's dangling link")
        << false << "nobody's dangling link" << "three.bin" << notFollowed.arg("%1", "three.bin");
}

// Every old file keeps its bytes and no new file is left beside them,
// whichever file fails and however.
void tst_SaveFileSet::failureLeavesEveryOldFile()
{
    QFETCH(bool, atHandle);
    QFETCH(QString, attack);
    QFETCH(QString, failing);
    QFETCH(QString, reason);
    for (const char* name : {"one.bin", "two.bin", "three.bin"})
        QVERIFY(writeFileBytes(path(name), QByteArray("old ") + name));
    const QString target = path(failing);
    std::unique_ptr<PipeWithReader> pipe;
    if (attack == "pipe") {
        QVERIFY(QFile::remove(target));
        pipe = std::make_unique<PipeWithReader>(target);
        QVERIFY(pipe->isValid());
    } else if (attack == "device") {
        QVERIFY(QFile::remove(target));
        // The second argument is the link that gets created, which is why the old file had to be
        // removed first.
        QVERIFY(QFile::link("/dev/null", target));
    } else if (attack == "folder") {
        QVERIFY(QFile::remove(target));
        QVERIFY(QDir().mkdir(target));
    } else if (attack == "link") {
        QVERIFY(QFile::remove(target));
        // The file behind the link is written further down; a link can be made before its target
        // exists.
        QVERIFY(QFile::link(m_outside->filePath("theirs.bin"), target));
    } else if (attack == "dangling link") {
        QVERIFY(QFile::remove(target));
        QVERIFY(QFile::link(m_outside->filePath("new.bin"), target));
    } else if (attack.startsWith("nobody's")) {
        if (::geteuid() != 0)
            QSKIP("Needs root to act as another user.");
        QVERIFY(QFile::remove(target));
        // The folder is opened to everybody, since the link has to be created there by a user who
        // does not own it.
        QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner
                                                         | QFile::ExeOwner | QFile::ReadOther
                                                         | QFile::WriteOther | QFile::ExeOther));
        QVERIFY(linkAsNobody(m_outside->filePath(attack.endsWith("dangling link") ? "new.bin"
                                                                                  : "theirs.bin"),
                             target));
    }
    // Written for every row, linked or not, so that the check of the outside folder at the end is
    // the same for all of them.
    QVERIFY(writeFileBytes(m_outside->filePath("theirs.bin"), "theirs"));
    // Taken after the obstacle is in place, so the obstacle itself must survive the commit too.
    const QMap<QString, QByteArray> before = files();

    const int folder = ::open(QFile::encodeName(m_dir->path()).constData(),
                              O_PATH | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(folder >= 0);
    ZrSaveFileSet set;
    addThree(set, atHandle ? folder : -1);
    bool committed = true;
    if (attack == "size limit") {
        // The limit lives only as long as this block, so it covers the commit and not the checks
        // that follow.
        const FileSizeLimit limit(150);
        committed = set.commit();
    } else if (attack == "read-only") {
        // Reading and entering stay allowed, so the snapshot below still works. Root is not held
        // back by folder permissions, hence the commit under UnprivilegedFileAccess.
        QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::ExeOwner
                                                         | QFile::ReadOther | QFile::ExeOther));
        const UnprivilegedFileAccess user;
        committed = set.commit();
    } else {
        committed = set.commit();
    }
    ::close(folder);
    // A file added at a handle is reported by its bare name, one added by path with the full path.
    const QString named = atHandle ? failing : target;
    QVERIFY(!committed);
    QCOMPARE(set.failedFile(), named);
    QCOMPARE(set.failure(), QFileInfo(failing).baseName() + " failed");
    QCOMPARE(set.errorString(), reason.arg(named));
    QCOMPARE(files(), before);
    // A dangling link that was followed would have created new.bin here.
    QCOMPARE(QDir(m_outside->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("theirs.bin")});
    QCOMPARE(fileBytes(m_outside->filePath("theirs.bin")), QByteArray("theirs"));
    if (pipe)
        QVERIFY(pipe->isUntouched());
}

void tst_SaveFileSet::laterBytesOfANameWin()
{
    ZrSaveFileSet set;
    set.add(path("same.bin"), "first");
    set.add(path("same.bin"), "second");
    QVERIFY(set.commit());
    QCOMPARE(files(), (QMap<QString, QByteArray>{{"same.bin", "second"}}));
}

void tst_SaveFileSet::textFilesJoinTheSet()
{
    ZrSaveFileSet set;
    QVERIFY(ZrUtils::addTxtFile(set, path("a.txt"), QStringLiteral("\u00e1rv\u00edz\n"), "UTF-8",
                                "text failed"));
    // An unknown codec is refused while adding, not at the save, and leaves the set usable: a.txt
    // is still saved below and b.txt never appears.
    QVERIFY(!ZrUtils::addTxtFile(set, path("b.txt"), "x", "EBCDIC-XX", QString()));
    QCOMPARE(ZrUtils::lastError(),
             QStringLiteral("Couldn't write file: '%1' because codec name: 'EBCDIC-XX' not "
                            "supported!")
                 .arg(path("b.txt")));
    QVERIFY(files().isEmpty());
    QVERIFY(ZrUtils::saveFiles(set));
    // In UTF-8 U+00E1 becomes C3 A1 and U+00ED becomes C3 AD.
    QCOMPARE(files(), (QMap<QString, QByteArray>{{"a.txt", "\xc3\xa1rv\xc3\xadz\n"}}));
}

// 255 bytes is the longest name the file system takes; 127 accented letters
// make 254.
void tst_SaveFileSet::longestNamesSave()
{
    // Both names leave no room for a suffix: a temporary name built by lengthening the target's
    // would be refused by the file system.
    const QString longest(255, QLatin1Char('n'));
    const QString accented(127, QChar(0xE9));
    ZrSaveFileSet set;
    set.add(path(longest), firstBytes);
    set.add(path(accented), secondBytes);
    QVERIFY2(set.commit(), qPrintable(set.errorString()));
    const QMap<QString, QByteArray> expected{{longest, firstBytes}, {accented, secondBytes}};
    QCOMPARE(files(), expected);
}

#include "tst_savefileset.moc"

} // namespace

QTEST_GUILESS_MAIN(tst_SaveFileSet)
