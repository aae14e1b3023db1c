/*
 * Checks what a file stamp reports after its file was left alone, rewritten, removed or replaced
 * by a folder. Each row of changeOnDisk_data() gives a step to run between taking the stamp and
 * comparing it, and says whether either of the two happens while no descriptor is free.
 * changeOnDisk() runs these in order in a fresh temporary folder and checks both the verdict and
 * the reason text.
 */
#include "cfilestamp.h"
#include "descriptorlimit.h"
#include "filebytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

namespace {

using Change = CFileStamp::Change;
using Step = std::function<bool(const QString& file)>;

// Keeps the modification time, so that only the content tells.
bool rewriteKeepingTime(const QString& file, const QByteArray& bytes)
{
    // Read before the write, which sets a new time. The file is then opened for reading and
    // writing, which keeps its content, because setFileTime() needs an open file.
    const QDateTime modified = QFileInfo(file).lastModified();
    QFile content(file);
    return writeFileBytes(file, bytes) && content.open(QIODevice::ReadWrite)
        && content.setFileTime(modified, QFileDevice::FileModificationTime);
}

// What tells another program's write from none, and a file that cannot be
// read from a change.
class tst_FileStamp : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void changeOnDisk_data();
    void changeOnDisk();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_FileStamp::changeOnDisk_data()
{
    QTest::addColumn<bool>("stampUnread");
    QTest::addColumn<Step>("meanwhile");
    QTest::addColumn<bool>("compareUnread");
    QTest::addColumn<Change>("change");

    const Step nothing = [](const QString&) { return true; };
    // Both texts are 22 bytes long and differ in one digit, so neither size nor time gives the
    // change away.
    const Step sameSizeAndTime = [](const QString& file) {
        return rewriteKeepingTime(file, "<project version=\"2\"/>");
    };
    const Step longer = [](const QString& file) {
        return writeFileBytes(file, "<project version=\"1\"/> and more");
    };
    const Step removed = [](const QString& file) { return QFile::remove(file); };
    const Step folder = [](const QString& file) {
        return QFile::remove(file) && QDir().mkdir(file);
    };
    QTest::newRow("untouched") << false << nothing << false << Change::None;
    QTest::newRow("other content, same size and time") << false << sameSizeAndTime << false
                                                       << Change::Changed;
    QTest::newRow("longer") << false << longer << false << Change::Changed;
    // A file that is gone counts as no change.
    QTest::newRow("removed") << false << removed << false << Change::None;
    QTest::newRow("a folder in its place") << false << folder << false << Change::Changed;
    // Only the content could rule out a change of the same size, and it can't be read; hence
    // neither None nor Changed.
    QTest::newRow("unreadable to compare") << false << nothing << true << Change::Unknown;
    // Here the size differs, so a change is certain without the content.
    QTest::newRow("longer, unreadable to compare") << false << longer << true << Change::Changed;
    QTest::newRow("stamp unread, untouched") << true << nothing << false << Change::None;
    QTest::newRow("stamp unread, longer") << true << longer << false << Change::Changed;
}

// Unreadable: no descriptor is free. A stamp read once before the limit: the
// sanitizer's first check of a type's calls needs a pipe of its own.
void tst_FileStamp::changeOnDisk()
{
    QFETCH(bool, stampUnread);
    QFETCH(Step, meanwhile);
    QFETCH(bool, compareUnread);
    QFETCH(Change, change);
    const QString file = m_dir->filePath(QStringLiteral("project.xml"));
    QVERIFY(writeFileBytes(file, "<project version=\"1\"/>"));
    CFileStamp stamp(file);
    // The block ends the limit before the step runs, since the step needs a descriptor to write
    // the file.
    if (stampUnread) {
        DescriptorLimit limit(64);
        QVERIFY(limit.isSet());
        limit.takeAllBut(0);
        stamp = CFileStamp(file);
    }
    QCOMPARE(stamp.file(), file);
    QVERIFY(meanwhile(file));

    QString reason;
    Change found = Change::None;
    if (compareUnread) {
        DescriptorLimit limit(64);
        QVERIFY(limit.isSet());
        limit.takeAllBut(0);
        found = stamp.changeOnDisk(reason);
    } else {
        found = stamp.changeOnDisk(reason);
    }
    QCOMPARE(found, change);
    // EMFILE is the error of a process that has used up its descriptors. The other verdicts must
    // leave the reason empty.
    QCOMPARE(reason, change == Change::Unknown ? QString::fromLocal8Bit(std::strerror(EMFILE))
                                               : QString());
}

#include "tst_filestamp.moc"

} // namespace

QTEST_GUILESS_MAIN(tst_FileStamp)
