/*
 * Checks how ZrSaveFile replaces files: the bytes, mode and names a folder holds after a save is
 * committed, cancelled, dropped or refused, by path or at an open folder handle. QTest calls the
 * private slots in turn; a slot with a _data partner runs once per row, and init and cleanup give
 * every run a temporary folder of its own. Most checks compare the whole folder listing, so a
 * stray new file fails a test as surely as wrong bytes do. The harsher cases change the user, the
 * file size limit or the mounts of the process, and undo that by scope or do it in a child
 * process. Rows that need root or a mount are skipped where these cannot be had.
 */
#include "childrun.h"
#include "fatmount.h"
#include "filebytes.h"
#include "filesizelimit.h"
#include "nameswapper.h"
#include "otheruser.h"
#include "pipewithreader.h"
#include "unprivilegedfileaccess.h"
#include "zrsavefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Zr::ZrSaveFile;

// A folder held open for the at-handle form, closed with this object.
class FolderHandle
{
public:
    // O_PATH gives a descriptor that only names the folder, enough as the base of at-style calls
    // but not for reading. O_DIRECTORY makes the open fail on anything but a folder. A failure
    // leaves -1 in m_fd, so a test checks fd() before it relies on the handle.
    explicit FolderHandle(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC))
    {
    }
    ~FolderHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor number twice, and the second close could hit a
    // descriptor opened in between.
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Counts the entries of /proc/self/fd. Listing that folder opens a descriptor itself, which may be
// counted too, so only the difference between two calls means something.
int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

// Hidden brings in names that start with a dot, as the names of new files do, and System brings in
// pipes and dangling links, which QDir otherwise leaves out. Sorting by name lets a test compare
// with a fixed list.
QStringList folderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                          | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// The names that appear in folder while job runs, in their order, found by
// inotify: a name that the job removes again is seen all the same.
QStringList namesMadeIn(const QString& folder, const std::function<void()>& job)
{
    QStringList names;
    // Non-blocking, so that the read loop below ends with an error once the queue is empty instead
    // of waiting for another event.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The watch has to stand before the job runs. IN_CREATE reports a file made or hard-linked
    // under a new name, but not a rename onto a name, so a new file that is linked and then
    // renamed over the old one gives one entry, not two.
    if (watch < 0
        || ::inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_CREATE) < 0) {
        // The job does not run in this case. The list still has one entry, so it is the callers'
        // check of the name's prefix that fails, not their check of the size.
        names << QStringLiteral("<inotify failed>");
        if (watch >= 0)
            ::close(watch);
        return names;
    }
    // Runs to its end before anything is read; the kernel queues the events meanwhile.
    job();
    // The events are read in place through a cast, so the buffer needs the alignment of the event
    // struct.
    alignas(inotify_event) char buffer[1 << 16];
    ssize_t got = 0;
    while ((got = ::read(watch, buffer, sizeof buffer)) > 0) {
        // One read can return several events of different lengths, packed one after the other.
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            names << QFile::decodeName(event->name);
            // len counts the name with its padding of null bytes, so the next event starts that
            // far behind the fixed part. An event with a len of 16 moves on by 16 + 16 = 32 bytes.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    return names;
}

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
    void atFolderHandleWhatStandsAtTheName_data();
    void atFolderHandleWhatStandsAtTheName();
    void atFolderHandleTakesOnlyEntryNames_data();
    void atFolderHandleTakesOnlyEntryNames();
    void atFolderHandleStaysInASwappedFolder();
    void savesAsAnOrdinaryUser_data();
    void savesAsAnOrdinaryUser();
    void linksOfOtherUsersNotFollowed_data();
    void linksOfOtherUsersNotFollowed();
    void fullDiskKeepsTheOldFile_data();
    void fullDiskKeepsTheOldFile();
    void savesOnAFileSystemWithoutModes_data();
    void savesOnAFileSystemWithoutModes();
    void everyEndGivesBackTheNewFile_data();
    void everyEndGivesBackTheNewFile();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // Lists hidden and system entries of the temporary folder too, so that a new file left under
    // its dotted name shows up in the comparisons.
    QStringList entries() const
    {
        return QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                     | QDir::NoDotAndDotDot,
                                             QDir::Name);
    }

    // Held by pointer so that each run can drop its folder and make another.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Runs before every row of every test, so no row sees files of an earlier one. When the check
// fails, QTest does not run the test function itself.
void tst_SaveFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Destroying the QTemporaryDir removes the folder and what is in it. The local handles and save
// objects of the test are gone by then.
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

// Writes in two pieces and looks at the old file between the last write and the commit, so both
// the joining of the pieces and the moment of replacement are checked.
void tst_SaveFile::commitReplacesAndKeepsPermissions()
{
    QFETCH(ZrSaveFile::Sync, sync);
    const QString file = path(QStringLiteral("a.bin"));
    QVERIFY(writeFileBytes(file, "old"));
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
    // Read back rather than taken from the flags set above, because QFileInfo also reports the
    // current user's rights, which setPermissions was not given.
    const QFile::Permissions permissions = QFileInfo(file).permissions();
    ZrSaveFile save(file, ZrSaveFile::Existing::RegularFileOnly, sync);
    QVERIFY(save.open());
    QVERIFY(save.write("new "));
    QVERIFY(save.write("bytes"));
    // Both writes have succeeded, yet a reader of the name still gets the old bytes until
    // commit().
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
// every old file stays, and no new file shows beside it then or after.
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
        // Both new files are open and hold data here, and still neither has a name in the folder.
        QCOMPARE(entries(), (QStringList{QStringLiteral("first.bin"), QStringLiteral("second.bin")}));
        // In the other row nothing is called, and the destructors at the end of the block have to
        // discard the new files.
        if (cancel) {
            one.cancel();
            two.cancel();
            // A cancelled save cannot be committed afterwards; the old bytes checked below show
            // that the call changed nothing either.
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
    // The link itself gave way to a regular file. Had it been followed, it would still be a link
    // and outside.bin would hold "mine".
    QVERIFY(!QFileInfo(link).isSymLink());
    QCOMPARE(fileBytes(link), QByteArray("mine"));
    QCOMPARE(fileBytes(outside), QByteArray("theirs"));

    const QString pipeName = path(QStringLiteral("pipe.bin"));
    const PipeWithReader pipe(pipeName);
    QVERIFY(pipe.isValid());
    ZrSaveFile overPipe(pipeName, ZrSaveFile::Existing::AnyEntry);
    QVERIFY(overPipe.open() && overPipe.write("mine") && overPipe.commit());
    // Reading the bytes back by name shows that a file stands where the pipe was.
    QCOMPARE(fileBytes(pipeName), QByteArray("mine"));

    // Built before the folder exists, so the refusal has to come from what open() finds at the
    // name, not from the constructor. No Existing argument is given, which shows that the default
    // refuses a folder.
    ZrSaveFile regularOnly(path(QStringLiteral("folder")));
    QVERIFY(QDir().mkpath(path(QStringLiteral("folder"))));
    QVERIFY(!regularOnly.open());
    QCOMPARE(regularOnly.errorString(), QStringLiteral("It is not a regular file."));
}

// The name a new file takes beside a file it replaces is found by the
// filter, and the file itself is not: what a writer killed right then
// leaves is cleared by the folder's owner.
void tst_SaveFile::leftoversMatchTheFilter()
{
    const QString file = path(QStringLiteral("x.cache"));
    QVERIFY(writeFileBytes(file, "old"));
    // A QVERIFY that fails inside the lambda returns from the lambda only; the failure is
    // recorded, and the checks below still run.
    const QStringList made = namesMadeIn(m_dir->path(), [&] {
        ZrSaveFile save(file);
        QVERIFY(save.open() && save.write("x") && save.commit());
    });
    // The old file was there before the watch, and the rename onto its name is not a creation, so
    // the single entry is the passing name of the new file.
    QCOMPARE(made.size(), 1);
    QVERIFY(made.first().startsWith(QStringLiteral(".x.cache.")));
    // The filter is built from a pattern for the finished files, here "*.cache", and has to match
    // ".x.cache." with its random ending while leaving "x.cache" alone. Otherwise clearing
    // leftovers would delete the real files.
    const QStringList filter{ZrSaveFile::newFileFilter(QStringLiteral("*.cache"))};
    QVERIFY(QDir::match(filter, made.first()));
    QVERIFY(!QDir::match(filter, QStringLiteral("x.cache")));
    QCOMPARE(entries(), QStringList{QStringLiteral("x.cache")});
}

// Over an old file the new one is linked as ".<name>.XXXXXX" before it takes
// the name; a name too long for that is cut at a character's start, so
// every name the file system takes (255 bytes) saves.
void tst_SaveFile::longNamesSave_data()
{
    // The dot in front, the dot behind and six random characters take 8 of the 255 bytes, so 247
    // bytes of the old name can be kept. The column "kept" holds the part expected to survive.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kept");

    const QString ascii247(247, QLatin1Char('n'));
    // This letter takes two bytes in UTF-8, so 127 of them make 254 bytes. 247 / 2 leaves room for
    // 123 whole letters, 246 bytes; one more would be cut in half.
    const QString accented(127, QChar(0xE9));
    QString smileys;
    // Each of these characters takes four bytes in UTF-8 and two QChars, so 63 of them and "abc"
    // make 255 bytes. 247 / 4 leaves 61 whole ones, which is why the row keeps 2 * 61 QChars.
    for (int i = 0; i < 63; ++i)
        smileys += QString::fromUtf8("\xF0\x9F\x98\x80");
    QTest::newRow("short") << "x.bin" << "x.bin";
    QTest::newRow("247 bytes, the longest kept whole") << ascii247 << ascii247;
    QTest::newRow("249 bytes") << QString(249, QLatin1Char('n')) << ascii247;
    QTest::newRow("255 bytes") << QString(255, QLatin1Char('n')) << ascii247;
    QTest::newRow("127 accented letters, 254 bytes") << accented << accented.left(123);
    // The leading one-byte letter shifts the others: 1 + 123 * 2 = 247 bytes fill the room
    // exactly, and the cut falls right before the next letter.
    QTest::newRow("cut before a two-byte letter") << QLatin1Char('a') + accented
                                                  << QLatin1Char('a') + accented.left(123);
    QTest::newRow("four-byte letters") << smileys + QStringLiteral("abc") << smileys.left(2 * 61);
}

void tst_SaveFile::longNamesSave()
{
    QFETCH(QString, name);
    QFETCH(QString, kept);
    // Guards the rows themselves: a name over 255 bytes could not be created at all, and the
    // failure would say nothing about saving.
    QVERIFY(QFile::encodeName(name).size() <= 255);

    QVERIFY(writeFileBytes(path(name), "old"));
    const QStringList written = namesMadeIn(m_dir->path(), [&] {
        ZrSaveFile save(path(name));
        QVERIFY2(save.open(), qPrintable(save.errorString()));
        QVERIFY(save.write("long"));
        QVERIFY2(save.commit(), qPrintable(save.errorString()));
    });
    QCOMPARE(written.size(), 1);
    QVERIFY(QFile::encodeName(written.first()).size() <= 255);
    const QString prefix = QLatin1Char('.') + kept + QLatin1Char('.');
    QVERIFY2(written.first().startsWith(prefix), qPrintable(written.first()));
    // What follows the prefix has to be exactly six letters or digits. This also catches a cut
    // that kept more of the name than expected, since the extra part would end up here.
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{6}$"))
                    .match(written.first().mid(prefix.size()))
                    .hasMatch());
    QCOMPARE(entries(), QStringList{name});
    QCOMPARE(fileBytes(path(name)), QByteArray("long"));
}

void tst_SaveFile::atFolderHandleWhatStandsAtTheName_data()
{
    QTest::addColumn<QString>("standing");
    QTest::addColumn<ZrSaveFile::Existing>("existing");
    QTest::addColumn<QString>("error");

    // ZrSaveFile's own words for a refusal. "Is a directory" in the last row is the system's text
    // instead, because with AnyEntry the folder is not refused beforehand but cannot be replaced
    // by a file.
    const QString refused = QStringLiteral("It is not a regular file.");
    const auto regular = ZrSaveFile::Existing::RegularFileOnly;
    const auto any = ZrSaveFile::Existing::AnyEntry;
    QTest::newRow("nothing") << "nothing" << regular << QString();
    QTest::newRow("file") << "file" << regular << QString();
    QTest::newRow("link to a file, refused") << "link" << regular << refused;
    QTest::newRow("dangling link, refused") << "dangling link" << regular << refused;
    QTest::newRow("pipe, refused") << "pipe" << regular << refused;
    QTest::newRow("folder, refused") << "folder" << regular << refused;
    QTest::newRow("link to a file, replaced") << "link" << any << QString();
    QTest::newRow("dangling link, replaced") << "dangling link" << any << QString();
    QTest::newRow("pipe, replaced") << "pipe" << any << QString();
    QTest::newRow("folder, not replaced") << "folder" << any << QStringLiteral("Is a directory");
}

// At a folder handle no link is followed, neither to a file nor to a name
// not yet taken: what stands at the name is replaced or refused, and nothing
// outside the folder is written.
void tst_SaveFile::atFolderHandleWhatStandsAtTheName()
{
    QFETCH(QString, standing);
    QFETCH(ZrSaveFile::Existing, existing);
    QFETCH(QString, error);
    const QString folder = path(QStringLiteral("in"));
    const QString outside = path(QStringLiteral("outside"));
    const QString target = folder + QStringLiteral("/x.bin");
    QVERIFY(writeFileBytes(outside + QStringLiteral("/theirs.bin"), "theirs"));
    QVERIFY(QDir().mkpath(folder));
    // Declared out here so that the pipe lasts until the checks at the end can ask whether it was
    // touched.
    std::unique_ptr<PipeWithReader> pipe;
    QFile::Permissions permissions;
    if (standing == "file") {
        QVERIFY(writeFileBytes(target, "old"));
        QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));
        permissions = QFileInfo(target).permissions();
    } else if (standing == "link") {
        QVERIFY(QFile::link(outside + QStringLiteral("/theirs.bin"), target));
    } else if (standing == "dangling link") {
        // The target does not exist. Following the link would create new.bin, and the listing of
        // the outside folder below would show it.
        QVERIFY(QFile::link(outside + QStringLiteral("/new.bin"), target));
    } else if (standing == "pipe") {
        pipe = std::make_unique<PipeWithReader>(target);
        QVERIFY(pipe->isValid());
    } else if (standing == "folder") {
        QVERIFY(QDir().mkpath(target));
    }
    const FolderHandle handle(folder);
    QVERIFY(handle.fd() >= 0);

    ZrSaveFile save(handle.fd(), QStringLiteral("x.bin"), existing, ZrSaveFile::Sync::Skip);
    // In the at-handle form the name is reported as it was given, without the folder's path.
    QCOMPARE(save.fileName(), QStringLiteral("x.bin"));
    // Stops at the first step that fails, so errorString() below gives the reason of that step, or
    // is empty after a full save.
    const bool saved = save.open() && save.write("mine") && save.commit();
    QCOMPARE(save.errorString(), error);
    QCOMPARE(saved, error.isEmpty());
    // Tells a refusal by ZrSaveFile from an error of the system: it is true for a link, pipe or
    // folder under RegularFileOnly, and false for the folder that AnyEntry could not replace.
    QCOMPARE(save.refusedExisting(), error == QStringLiteral("It is not a regular file."));
    QCOMPARE(folderEntries(outside), QStringList{QStringLiteral("theirs.bin")});
    QCOMPARE(fileBytes(outside + QStringLiteral("/theirs.bin")), QByteArray("theirs"));
    // Holds after failures as well: the entry that stood there is still the only one, and no new
    // file is left beside it.
    QCOMPARE(folderEntries(folder), QStringList{QStringLiteral("x.bin")});
    if (saved) {
        QVERIFY(!QFileInfo(target).isSymLink());
        QCOMPARE(fileBytes(target), QByteArray("mine"));
        // Only this row had a regular file whose mode the new one should take over.
        if (standing == "file")
            QCOMPARE(QFileInfo(target).permissions(), permissions);
    } else if (pipe) {
        QVERIFY(pipe->isUntouched());
    }
}

void tst_SaveFile::atFolderHandleTakesOnlyEntryNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("through a link to a folder") << "link/x.bin";
    QTest::newRow("through a subfolder") << "sub/x.bin";
    QTest::newRow("parent") << "..";
    QTest::newRow("itself") << ".";
    QTest::newRow("empty") << "";
}

// The subfolder and the link both exist and can be entered, so a path through them would work if
// it were tried. The refusal therefore comes from the form of the name, and the listings show that
// nothing was written on either route.
void tst_SaveFile::atFolderHandleTakesOnlyEntryNames()
{
    QFETCH(QString, name);
    const QString folder = path(QStringLiteral("in"));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
    QVERIFY(QDir().mkpath(path(QStringLiteral("outside"))));
    QVERIFY(QFile::link(path(QStringLiteral("outside")), folder + QStringLiteral("/link")));
    const FolderHandle handle(folder);
    ZrSaveFile save(handle.fd(), name);
    QVERIFY(!save.open());
    QCOMPARE(save.errorString(), QStringLiteral("'%1' is not a name within a folder.").arg(name));
    QCOMPARE(folderEntries(folder), (QStringList{QStringLiteral("link"), QStringLiteral("sub")}));
    QVERIFY(folderEntries(folder + QStringLiteral("/sub")).isEmpty());
    QVERIFY(folderEntries(path(QStringLiteral("outside"))).isEmpty());
}

// Another user swaps the folder for a link to one of theirs, again and
// again, while files are saved at its handle: every file lands in the folder
// that was opened, none outside.
void tst_SaveFile::atFolderHandleStaysInASwappedFolder()
{
    const QString folder = path(QStringLiteral("in"));
    const QString outside = path(QStringLiteral("outside"));
    const QString link = path(QStringLiteral("link"));
    QVERIFY(QDir().mkpath(folder));
    // Has the same name as one of the files saved below, so a save that strayed outside would
    // overwrite it, not just add a file.
    QVERIFY(writeFileBytes(outside + QStringLiteral("/f0.bin"), "theirs"));
    QVERIFY(QFile::link(outside, link));
    const FolderHandle handle(folder);
    QVERIFY(handle.fd() >= 0);
    constexpr int saves = 300;
    {
        const NameSwapper swapper(folder, link);
        // Ten names are saved 30 times each. As i % 10 is even exactly when i is, f0.bin is saved
        // with RegularFileOnly each time and f1.bin with AnyEntry each time.
        for (int i = 0; i < saves; ++i) {
            const auto existing =
                i % 2 ? ZrSaveFile::Existing::AnyEntry : ZrSaveFile::Existing::RegularFileOnly;
            ZrSaveFile save(handle.fd(), QStringLiteral("f%1.bin").arg(i % 10), existing,
                            ZrSaveFile::Sync::Skip);
            QVERIFY2(save.open() && save.write(QByteArray::number(i)) && save.commit(),
                     qPrintable(save.errorString()));
        }
        // Without at least one swap during the loop, the checks below would pass without having
        // tested anything.
        QVERIFY(swapper.swaps() > 0);
    }
    // An odd number of swaps leaves the link under the folder's name. Exchanging the two once more
    // puts them back, so that the paths used below mean what they meant at the start.
    if (QFileInfo(folder).isSymLink())
        QCOMPARE(::renameat2(AT_FDCWD, QFile::encodeName(folder).constData(), AT_FDCWD,
                             QFile::encodeName(link).constData(), RENAME_EXCHANGE),
                 0);
    QCOMPARE(folderEntries(outside), QStringList{QStringLiteral("f0.bin")});
    QCOMPARE(fileBytes(outside + QStringLiteral("/f0.bin")), QByteArray("theirs"));
    QCOMPARE(folderEntries(folder).size(), 10);
    // The last ten rounds, 290 to 299, decide the contents: f0.bin holds "290" and f9.bin "299".
    for (int i = 0; i < 10; ++i)
        QCOMPARE(fileBytes(folder + QStringLiteral("/f%1.bin").arg(i)),
                 QByteArray::number(saves - 10 + i));
}

void tst_SaveFile::savesAsAnOrdinaryUser_data()
{
    QTest::addColumn<bool>("atHandle");
    QTest::addColumn<bool>("oldFile");
    QTest::newRow("by path, new name") << false << false;
    QTest::newRow("by path, over a file") << false << true;
    QTest::newRow("at a folder handle, new name") << true << false;
    QTest::newRow("at a folder handle, over a file") << true << true;
}

// A user who may not link an open file by its handle alone still saves: the
// new file is linked another way, or made under a name of its own.
void tst_SaveFile::savesAsAnOrdinaryUser()
{
    QFETCH(bool, atHandle);
    QFETCH(bool, oldFile);
    const QString folder = path(QStringLiteral("shared"));
    QVERIFY(QDir().mkpath(folder));
    // Others get the right to pass through the temporary folder, but not to list it; without it
    // the ordinary user could not reach the shared folder by path.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner
                                                         | QFile::ExeOwner | QFile::ExeOther));
    // Others may create and rename entries here, and no sticky bit is set, so the ordinary user
    // can replace a file that belongs to someone else.
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                  | QFile::ReadOther | QFile::WriteOther
                                                  | QFile::ExeOther));
    const QString target = folder + QStringLiteral("/a.bin");
    if (oldFile) {
        QVERIFY(writeFileBytes(target, "old"));
        QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner
                                                  | QFile::ReadOther | QFile::WriteOther));
    }
    // Opened before the change of user, so the handle comes from the test's own user and is only
    // used by the other one.
    const FolderHandle handle(folder);
    QVERIFY(handle.fd() >= 0);
    bool saved = false;
    QString error;
    {
        // The save object is declared after this one and so destroyed before it: its clean-up also
        // runs as the ordinary user. The result and the error text are copied out because the
        // object ends with the block.
        const UnprivilegedFileAccess user;
        std::unique_ptr<ZrSaveFile> save =
                atHandle ? std::make_unique<ZrSaveFile>(handle.fd(), QStringLiteral("a.bin"))
                         : std::make_unique<ZrSaveFile>(target);
        saved = save->open() && save->write("mine") && save->commit();
        error = save->errorString();
    }
    QVERIFY2(saved, qPrintable(error));
    QCOMPARE(fileBytes(target), QByteArray("mine"));
    QCOMPARE(folderEntries(folder), QStringList{QStringLiteral("a.bin")});
}

void tst_SaveFile::linksOfOtherUsersNotFollowed_data()
{
    // "link" and "target" say what is planted, "save" the path that is written, and "saved"
    // whether that should succeed. Where "save" goes on beyond "link", the link stands in for a
    // folder on the way.
    QTest::addColumn<QString>("planter");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("save");
    QTest::addColumn<bool>("anyEntry");
    QTest::addColumn<bool>("saved");
    const QString nobody = QStringLiteral("nobody");
    const QString key = QStringLiteral("secret/key");
    QTest::newRow("another user's link to a root-only file")
        << nobody << "shared/a.bin" << key << "shared/a.bin" << false << false;
    QTest::newRow("another user's dangling link into a root-only folder")
        << nobody << "shared/a.bin" << "secret/new.bin" << "shared/a.bin" << false << false;
    QTest::newRow("another user's link to a folder on the way")
        << nobody << "shared/dir" << "secret" << "shared/dir/key" << false << false;
    // AnyEntry allows replacing what stands at the last name only; it does not make another user's
    // link acceptable further up the path.
    QTest::newRow("another user's link to a folder on the way, any entry")
        << nobody << "shared/dir" << "secret" << "shared/dir/key" << true << false;
    // Both rows that succeed lead to out.bin, so a followed link can be told by the bytes found
    // there.
    QTest::newRow("the folder owner's link")
        << nobody << "nobodys/a.bin" << "out.bin" << "nobodys/a.bin" << false << true;
    QTest::newRow("the caller's own link")
        << "me" << "shared/a.bin" << "out.bin" << "shared/a.bin" << false << true;
}

// In a folder that another user may write, their link is followed only when
// they own the folder too, the rule the kernel keeps for shared sticky
// folders: a link planted by nobody leads no save of root's into root's own
// files, at the last name or on the way.
void tst_SaveFile::linksOfOtherUsersNotFollowed()
{
    QFETCH(QString, planter);
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(QString, save);
    QFETCH(bool, anyEntry);
    QFETCH(bool, saved);
    // Both giving a folder to another user and planting a link as that user need root.
    if (::geteuid() != 0)
        QSKIP("Needs root to act as another user.");
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner
                                                         | QFile::ExeOwner | QFile::ExeOther));
    QVERIFY(QDir().mkpath(path(QStringLiteral("shared"))));
    // Set with chmod because the umask would take rights away from a folder just made. The mode
    // has no sticky bit, so the kernel's own guard on links in sticky folders does not apply, and
    // the refusal has to come from ZrSaveFile.
    QVERIFY(::chmod(QFile::encodeName(path(QStringLiteral("shared"))).constData(), 0777) == 0);
    QVERIFY(QDir().mkpath(path(QStringLiteral("nobodys"))));
    // Makes the planting user the owner of this folder, which is what sets the row with the folder
    // owner's link apart from those in "shared".
    QVERIFY(::chown(QFile::encodeName(path(QStringLiteral("nobodys"))).constData(), 65534, 65534)
            == 0);
    QVERIFY(QDir().mkpath(path(QStringLiteral("secret"))));
    // Root can write here whatever the mode says, so permissions alone would not stop a save that
    // followed the link.
    QVERIFY(::chmod(QFile::encodeName(path(QStringLiteral("secret"))).constData(), 0700) == 0);
    QVERIFY(writeFileBytes(path(QStringLiteral("secret/key")), "secret"));
    QVERIFY(QFile::setPermissions(path(QStringLiteral("secret/key")),
                                  QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(writeFileBytes(path(QStringLiteral("out.bin")), "old"));
    QVERIFY(planter == "me" ? QFile::link(path(target), path(link))
                            : linkAsNobody(path(target), path(link)));

    ZrSaveFile file(path(save), anyEntry ? ZrSaveFile::Existing::AnyEntry
                                         : ZrSaveFile::Existing::RegularFileOnly);
    const bool committed = file.open() && file.write("mine") && file.commit();
    QCOMPARE(committed, saved);
    // Holds in every row: a refused link stays as it was, and a followed one has its target
    // replaced, not itself.
    QVERIFY(QFileInfo(path(link)).isSymLink());
    QCOMPARE(fileBytes(path(QStringLiteral("secret/key"))), QByteArray("secret"));
    QCOMPARE(folderEntries(path(QStringLiteral("secret"))), QStringList{QStringLiteral("key")});
    QCOMPARE(fileBytes(path(QStringLiteral("out.bin"))), saved ? QByteArray("mine") : "old");
    if (!saved)
        QVERIFY2(file.errorString().contains(QStringLiteral("another user")),
                 qPrintable(file.errorString()));
}

void tst_SaveFile::fullDiskKeepsTheOldFile_data()
{
    // A signal of 0 stands for a child that ended by itself and reported. The row with a signal
    // has no error text, because a killed child reports nothing.
    QTest::addColumn<QString>("limit");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("error");
    QTest::newRow("size limit") << "size limit" << 0 << "File too large";
    QTest::newRow("size limit, its signal at default") << "size limit, signal" << int(SIGXFSZ)
                                                       << QString();
    QTest::newRow("small tmpfs") << "tmpfs" << 0 << "No space left on device";
}

// A save that runs out of room fails with the system's reason and leaves the
// old file; one killed by the size limit's signal leaves the old file and
// nothing but what the filter finds. Each runs in a child process: the signal
// kills it, and the tmpfs is mounted where only it sees it.
void tst_SaveFile::fullDiskKeepsTheOldFile()
{
    QFETCH(QString, limit);
    QFETCH(int, signal);
    QFETCH(QString, error);
    const QString folder = path(QStringLiteral("in"));
    QVERIFY(QDir().mkpath(folder));
    // The child cannot skip or fail the test for its parent, so it returns what it found as bytes,
    // with "skip" as an agreed word. The checks are made by the parent below.
    const ChildRun run = runInChild([&]() -> QByteArray {
        if (limit == "tmpfs") {
            const QByteArray mountPoint = QFile::encodeName(folder);
            // The order matters: the child first gets its own mount namespace, then makes every
            // mount in it private so that nothing spreads back, and only then mounts the tmpfs
            // over the folder. If a step fails, which it does without the needed rights, the row
            // is skipped.
            if (::unshare(CLONE_NEWNS) != 0
                || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || ::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64k") != 0)
                return "skip";
        }
        // Written after the mount, which would otherwise hide the old file.
        if (!writeFileBytes(folder + QStringLiteral("/a.bin"), "old"))
            return "no fixture";
        // Declared outside the if so that the limit of 1000 bytes is still in force during the
        // save.
        std::unique_ptr<FileSizeLimit> ignoredSignal;
        if (limit == "size limit")
            ignoredSignal = std::make_unique<FileSizeLimit>(1000);
        if (limit == "size limit, signal") {
            // Sets the default action, which ends the process, in case the signal was being
            // ignored when the child started.
            std::signal(SIGXFSZ, SIG_DFL);
            const rlimit small{1000, 1000};
            ::setrlimit(RLIMIT_FSIZE, &small);
        }
        // Opened after the mount as well; a handle taken earlier would name the folder underneath
        // the tmpfs.
        const FolderHandle handle(folder);
        ZrSaveFile save(handle.fd(), QStringLiteral("a.bin"));
        // 1 << 20 is 1048576 bytes, more than either the 1000 bytes of the limit or the 64 KiB of
        // the tmpfs can take.
        if (save.open() && save.write(QByteArray(1 << 20, 'n')) && save.commit())
            return "saved";
        // Reports error text, folder listing and old bytes in one string. The save object still
        // exists at this point, so the listing shows that the failure itself left no extra name,
        // without help from the destructor.
        return (save.errorString() + QLatin1Char('\n') + folderEntries(folder).join(QLatin1Char(','))
                + QLatin1Char('\n'))
                   .toUtf8()
            + fileBytes(folder + QStringLiteral("/a.bin"));
    });
    if (run.output == "skip")
        QSKIP("No tmpfs can be mounted here.");
    QCOMPARE(run.signal, signal);
    // The child died before it could report, so the parent looks at the folder itself. It can,
    // because this row mounts nothing over it.
    if (signal) {
        QCOMPARE(fileBytes(folder + QStringLiteral("/a.bin")), QByteArray("old"));
        QStringList others = folderEntries(folder);
        // A killed process cannot clean up, so one leftover name is allowed here, provided that
        // the filter made for this file finds it.
        others.removeIf([](const QString& name) {
            return QDir::match(ZrSaveFile::newFileFilter(QStringLiteral("a.bin")), name);
        });
        QCOMPARE(others, QStringList{QStringLiteral("a.bin")});
    } else {
        // For the size limit the whole text is "File too large", then "a.bin", then "old", each on
        // its own line.
        QCOMPARE(QString::fromUtf8(run.output), error + QStringLiteral("\na.bin\nold"));
    }
}

void tst_SaveFile::savesOnAFileSystemWithoutModes_data()
{
    QTest::addColumn<bool>("atHandle");
    QTest::addColumn<bool>("oldFile");
    QTest::newRow("by path, over a file") << false << true;
    QTest::newRow("by path, new name") << false << false;
    QTest::newRow("at a folder handle, over a file") << true << true;
}

// Over a file on FAT the old mode cannot be given to the new file and the new
// file cannot be linked: it is saved all the same, whole, and nothing is left
// beside it.
void tst_SaveFile::savesOnAFileSystemWithoutModes()
{
    QFETCH(bool, atHandle);
    QFETCH(bool, oldFile);
    if (::geteuid() != 0)
        QSKIP("Mounting through FUSE needs root.");
    const FatMount fat(m_dir->path());
    if (!fat.isMounted())
        QSKIP("No FAT image can be mounted through FUSE here.");
    const QString target = fat.path() + QStringLiteral("/a.bin");
    if (oldFile)
        QVERIFY(writeFileBytes(target, "old"));
    // The handle and the save object are declared after the mount and so are destroyed before it,
    // leaving no descriptor of theirs open on the file system when the mount ends.
    const FolderHandle handle(fat.path());
    QVERIFY(handle.fd() >= 0);
    std::unique_ptr<ZrSaveFile> save =
        atHandle ? std::make_unique<ZrSaveFile>(handle.fd(), QStringLiteral("a.bin"))
                 : std::make_unique<ZrSaveFile>(target);
    QVERIFY2(save->open() && save->write("mine") && save->commit(),
             qPrintable(save->errorString()));
    QCOMPARE(fileBytes(target), QByteArray("mine"));
    // Also shows that a new file which needed a name of its own while it was written has given
    // that name up.
    QCOMPARE(folderEntries(fat.path()), QStringList{QStringLiteral("a.bin")});
}

void tst_SaveFile::everyEndGivesBackTheNewFile_data()
{
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("code");

    QTest::newRow("committed") << "commit" << QString() << 0;
    QTest::newRow("cancelled") << "cancel" << QString() << 0;
    QTest::newRow("destroyed") << "destroy" << QString() << 0;
    // The expected text is taken from strerror, so it follows the system's wording. The refusal in
    // the next row is ZrSaveFile's own and carries the code 0.
    QTest::newRow("cut short by a size limit") << "limit" << QString::fromLocal8Bit(std::strerror(EFBIG)) << EFBIG;
    QTest::newRow("a folder at the name") << "folder" << "It is not a regular file." << 0;
}

// However the new file ends, its descriptor goes with it, and a failure
// keeps the system's code beside its words.
void tst_SaveFile::everyEndGivesBackTheNewFile()
{
    QFETCH(QString, end);
    QFETCH(QString, error);
    QFETCH(int, code);
    const QString name = QStringLiteral("a.bin");
    if (end == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(path(name)));
    else
        QVERIFY(writeFileBytes(path(name), "old"));
    const FolderHandle folder(m_dir->path());
    // Taken after the folder handle is opened, so that the handle is part of every count compared
    // below.
    const int before = openDescriptors();
    {
        ZrSaveFile save(folder.fd(), name);
        const bool opened = save.open();
        QCOMPARE(opened, end != QLatin1String("folder"));
        // An open save holds exactly one descriptor more than before, and an open() that was
        // refused holds none.
        QCOMPARE(openDescriptors(), before + (opened ? 1 : 0));
        if (end == QLatin1String("commit")) {
            QVERIFY(save.write("new") && save.commit());
        } else if (end == QLatin1String("cancel")) {
            save.cancel();
        } else if (end == QLatin1String("limit")) {
            bool written = false;
            {
                // "new" has three bytes, one more than the limit allows. The limit ends with this
                // small block, before the check can write any test output that it might cut short
                // as well.
                const FileSizeLimit limit(2);
                written = save.write("new");
            }
            QVERIFY(!written);
        }
        // After a commit, a cancel, a failed write or a refused open the descriptor is already
        // closed while the object lives on. Only the row that does nothing has to wait for the
        // destructor, which the count after the block covers.
        if (end != QLatin1String("destroy"))
            QCOMPARE(openDescriptors(), before);
        QCOMPARE(save.errorString(), error);
        QCOMPARE(save.error().systemCode(), code);
    }
    QCOMPARE(openDescriptors(), before);
    // Only the commit changes the bytes; the row with a folder at the name has no bytes to
    // compare.
    if (end != QLatin1String("folder"))
        QCOMPARE(fileBytes(path(name)), QByteArray(end == QLatin1String("commit") ? "new" : "old"));
    QCOMPARE(entries(), QStringList{name});
}

#include "tst_savefile.moc"

} // namespace

// Makes a main() with a QCoreApplication, so the tests run without a display. It can name the
// class in the unnamed namespace because both stand in the same source file.
QTEST_GUILESS_MAIN(tst_SaveFile)
