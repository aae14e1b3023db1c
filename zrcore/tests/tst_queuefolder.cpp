#include "filebytes.h"
#include "filesizelimit.h"
#include "nameswapper.h"
#include "recordinglogger.h"
#include "testutil_queue.h"
#include "unprivilegedfileaccess.h"
#include "zrqueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Zr::ZrQueue;

constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;

bool enqueue(ZrQueue& queue, const QString& data)
{
    const TextItem item(data);
    return queue.enqueueItem(&item, QStringLiteral("job"), QStringLiteral("mail"));
}

// Takes and removes every item the queue serves, in serving order.
QStringList drain(ZrQueue& queue)
{
    QStringList served;
    QString data;
    for (QString uuid = queue.dequeueItem(data); !uuid.isEmpty(); uuid = queue.dequeueItem(data)) {
        queue.updateItem(uuid, true);
        served.append(data);
    }
    return served;
}

// Each entry of a folder with what it holds: a link's target, a file's
// bytes and its inode, so that a file replaced by an equal one shows too.
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> entries;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        const QString path = dir.filePath(name);
        struct stat status {};
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
            continue;
        if (S_ISLNK(status.st_mode))
            entries.insert(name, "-> " + QFile::encodeName(QFile::symLinkTarget(path)));
        else
            entries.insert(name, QByteArray::number(quint64(status.st_ino)) + ' ' + fileBytes(path));
    }
    return entries;
}

QByteArray cacheLine(int n, const QByteArray& data)
{
    return QStringLiteral("{00000000-0000-0000-0000-%1}|ZrQ|%2|ZrQ|id|ZrQ|mail|ZrQ|")
                   .arg(QString::number(n).rightJustified(12, QLatin1Char('0')), QString::number(1700000000000 + n))
                   .toUtf8()
            + data;
}

bool chownTree(const QString& path, uid_t user, gid_t group)
{
    return ::lchown(QFile::encodeName(path).constData(), user, group) == 0;
}

class tst_QueueFolder : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void setAsideNeverFollowsALink_data();
    void setAsideNeverFollowsALink();
    void cacheFileSwappedForALinkIsNeverCopied();
    void folderSwappedForALinkTouchesNothingOutside();
    void lockThatCouldWriteElsewhereIsRefused_data();
    void lockThatCouldWriteElsewhereIsRefused();
    void fullDiskNamesItsCause_data();
    void fullDiskNamesItsCause();
    void linkOfAnotherUserIsNotFollowed_data();
    void linkOfAnotherUserIsNotFollowed();

private:
    std::unique_ptr<ZrQueue> makeQueue(uint limit, const QString& folder);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_folder;
    QString m_outside;
    RecordingLogger m_logger;
};

void tst_QueueFolder::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_folder = QDir(m_dir->path()).absoluteFilePath(QStringLiteral("cache"));
    m_outside = QDir(m_dir->path()).absoluteFilePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(m_folder));
    QVERIFY(QDir().mkpath(m_outside));
    m_logger.clear();
}

std::unique_ptr<ZrQueue> tst_QueueFolder::makeQueue(uint limit, const QString& folder)
{
    auto queue = std::make_unique<ZrQueue>(QString(), limit, folder);
    queue->setLogger(&m_logger);
    return queue;
}

void tst_QueueFolder::setAsideNeverFollowsALink_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QStringList>("good");
    QTest::addColumn<bool>("targetExists");

    const QByteArray good = cacheLine(1, "one") + "\nnot a record\n" + cacheLine(2, "two");
    QTest::newRow("good lines, link to nothing") << good << QStringList{"one", "two"} << false;
    QTest::newRow("no good line, link to nothing") << QByteArray("not a record\nnor this") << QStringList() << false;
    QTest::newRow("good lines, link to a file") << good << QStringList{"one", "two"} << true;
}

// A damaged cache file goes to the first name that nothing at all takes:
// past a link planted at "<name>.corrupt", dangling or not, and never
// through it.
void tst_QueueFolder::setAsideNeverFollowsALink()
{
    QFETCH(QByteArray, lines);
    QFETCH(QStringList, good);
    QFETCH(bool, targetExists);

    const QString damaged = QDir(m_folder).filePath(QStringLiteral("a.cache"));
    const QString target = QDir(m_outside).filePath(QStringLiteral("pwned"));
    QVERIFY(writeFileBytes(damaged, lines));
    if (targetExists)
        QVERIFY(writeFileBytes(target, "kept"));
    QVERIFY(QFile::link(target, damaged + QStringLiteral(".corrupt")));
    // Planted by another user in that user's folder.
    if (::geteuid() == 0) {
        QVERIFY(chownTree(m_folder, nobody, nogroup));
        QVERIFY(chownTree(damaged, nobody, nogroup));
        QVERIFY(chownTree(damaged + QStringLiteral(".corrupt"), nobody, nogroup));
    }
    const QMap<QString, QByteArray> outside = snapshot(m_outside);

    for (int round = 0; round < 2; ++round) {
        auto queue = makeQueue(0, m_folder);
        QCOMPARE(drain(*queue), round == 0 ? good : QStringList());
    }
    QCOMPARE(snapshot(m_outside), outside);
    QCOMPARE(QFile::symLinkTarget(damaged + QStringLiteral(".corrupt")), target);
    QCOMPARE(fileBytes(damaged + QStringLiteral(".corrupt1")), lines);
    QCOMPARE(cacheFileNames(m_folder), QStringList());
}

// Another user swaps its damaged cache file with a link to a file only the
// queue's user may read while the queue reads and sets it aside: the file
// is opened only where it is no link, and set aside by a rename, so the
// secret never lands in the folder.
void tst_QueueFolder::cacheFileSwappedForALinkIsNeverCopied()
{
    if (::geteuid() != 0)
        QSKIP("Acting as another user needs root.");
    const QString secret = QDir(m_outside).filePath(QStringLiteral("secret"));
    QVERIFY(writeFileBytes(secret, "root only"));
    QVERIFY(QFile::setPermissions(secret, QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                         | QFile::ReadOther | QFile::ExeOther));
    QVERIFY(chownTree(m_folder, nobody, nogroup));

    constexpr int tries = 20;
    for (int attempt = 0; attempt < tries; ++attempt) {
        const QString damaged = QDir(m_folder).filePath(QStringLiteral("a%1.cache").arg(attempt));
        const QString link = QDir(m_folder).filePath(QStringLiteral("link%1").arg(attempt));
        QVERIFY(writeFileBytes(damaged, "not a record\n" + cacheLine(1, "one")));
        QVERIFY(chownTree(damaged, nobody, nogroup));
        QVERIFY(QFile::link(secret, link));
        QVERIFY(chownTree(link, nobody, nogroup));
        std::unique_ptr<NameSwapper> swapper;
        {
            const UnprivilegedFileAccess asNobody;
            swapper = std::make_unique<NameSwapper>(damaged, link);
        }
        makeQueue(0, m_folder).reset();
        swapper.reset();
    }
    QCOMPARE(fileBytes(secret), QByteArray("root only"));
    for (const QString& name : QDir(m_folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QString path = QDir(m_folder).filePath(name);
        if (!QFileInfo(path).isSymLink())
            QVERIFY2(!fileBytes(path).contains("root only"), qPrintable(name));
    }
}

// The queue's folder and a link to an outside folder holding the queue's
// file names trade places again and again while queues live on it, from
// the first batch to the last rewrite: nothing outside changes, and after
// the last life exactly the items not removed are left.
void tst_QueueFolder::folderSwappedForALinkTouchesNothingOutside()
{
    const QString link = QDir(m_dir->path()).absoluteFilePath(QStringLiteral("link"));
    QVERIFY(QFile::link(m_outside, link));
    constexpr int lives = 12;
    int enqueued = 0;
    int removed = 0;
    for (int life = 0; life < lives; ++life) {
        // Names of the queue's files, and the lock, as the last life left them.
        for (const QString& name : QDir(m_folder).entryList(QDir::Files | QDir::Hidden)) {
            if (!QFileInfo::exists(QDir(m_outside).filePath(name)))
                QVERIFY(writeFileBytes(QDir(m_outside).filePath(name), "outside " + name.toUtf8()));
        }
        const QMap<QString, QByteArray> outside = snapshot(m_outside);
        {
            // Room in memory for those handed out.
            auto queue = makeQueue(200, m_folder);
            QCOMPARE(queue->lastErrorStr(), QString());
            const NameSwapper swapper(m_folder, link);
            for (int n = 0; n < 1200; ++n)
                QVERIFY(enqueue(*queue, QStringLiteral("life %1 item %2").arg(life).arg(n)));
            enqueued += 1200;
            // Some removed, some handed out: the files are rewritten at close.
            QString data;
            for (int n = 0; n < 1030; ++n) {
                const QString uuid = queue->dequeueItem(data);
                QVERIFY(!uuid.isEmpty());
                if (n % 7 != 0) {
                    QVERIFY(queue->updateItem(uuid, true));
                    ++removed;
                }
            }
            queue.reset();
            QVERIFY(swapper.swaps() > 0);
        }
        if (QFileInfo(m_folder).isSymLink())
            QCOMPARE(::renameat2(AT_FDCWD, QFile::encodeName(m_folder).constData(), AT_FDCWD,
                                 QFile::encodeName(link).constData(), RENAME_EXCHANGE),
                     0);
        QCOMPARE(snapshot(m_outside), outside);
    }
    auto queue = makeQueue(0, m_folder);
    QCOMPARE(drain(*queue).size(), enqueued - removed);
}

void tst_QueueFolder::lockThatCouldWriteElsewhereIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("hard link to an outside file") << "hard link" << "has more than one link.";
    QTest::newRow("file of another user") << "other user" << "is owned by user 'nobody', not by user 'root'.";
}

// The queue writes its process id into its lock: a lock that is another
// name of an outside file, or another user's file, is refused by name and
// left as it is.
void tst_QueueFolder::lockThatCouldWriteElsewhereIsRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, refusal);

    const QString lock = QDir(m_folder).filePath(QStringLiteral("zrqueue.lock"));
    const QString outsideFile = QDir(m_outside).filePath(QStringLiteral("notes"));
    if (kind == QLatin1String("hard link")) {
        QVERIFY(writeFileBytes(outsideFile, "outside"));
        QCOMPARE(::link(QFile::encodeName(outsideFile).constData(), QFile::encodeName(lock).constData()), 0);
    } else {
        if (::geteuid() != 0)
            QSKIP("Giving a file away needs root.");
        QVERIFY(writeFileBytes(lock, "outside"));
        QVERIFY(chownTree(lock, nobody, nogroup));
    }
    struct stat before {};
    QCOMPARE(::lstat(QFile::encodeName(lock).constData(), &before), 0);

    auto queue = makeQueue(1, m_folder);
    QCOMPARE(queue->lastErrorStr(),
             QStringLiteral("Couldn't lock cache folder: '%1'! '%2' %3").arg(m_folder, lock, refusal));
    QVERIFY(!enqueue(*queue, QStringLiteral("refused")));
    queue.reset();

    QCOMPARE(fileBytes(lock), QByteArray("outside"));
    struct stat after {};
    QCOMPARE(::lstat(QFile::encodeName(lock).constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_nlink, before.st_nlink);
    QCOMPARE(cacheFileNames(m_folder), QStringList());
}

void tst_QueueFolder::fullDiskNamesItsCause_data()
{
    QTest::addColumn<QString>("limit");
    QTest::addColumn<int>("error");

    QTest::newRow("size limit") << "size limit" << EFBIG;
    QTest::newRow("small tmpfs") << "tmpfs" << ENOSPC;
}

// A batch that finds no room fails with the system's reason, and so does
// the last write at close; no message is left without one.
void tst_QueueFolder::fullDiskNamesItsCause()
{
    QFETCH(QString, limit);
    QFETCH(int, error);

    std::unique_ptr<FileSizeLimit> sizeLimit;
    auto unmount = qScopeGuard([this] { ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH); });
    if (limit == QLatin1String("tmpfs")) {
        if (::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs", 0, "size=64k") != 0)
            QSKIP("No tmpfs can be mounted here.");
    } else {
        unmount.dismiss();
    }
    const QString cause = QString::fromLocal8Bit(std::strerror(error));

    auto queue = makeQueue(1, m_folder);
    QCOMPARE(queue->lastErrorStr(), QString());
    if (limit == QLatin1String("size limit"))
        sizeLimit = std::make_unique<FileSizeLimit>(16 * 1024);
    const QString data(500, QLatin1Char('x'));
    int accepted = 0;
    while (enqueue(*queue, data) && accepted < 10000)
        ++accepted;
    QVERIFY(accepted < 10000);
    QVERIFY2(queue->lastErrorStr().startsWith(QStringLiteral("Couldn't write cache data to file: '%1/").arg(m_folder)),
             qPrintable(queue->lastErrorStr()));
    QVERIFY2(queue->lastErrorStr().endsWith(QStringLiteral("! ") + cause), qPrintable(queue->lastErrorStr()));
    m_logger.clear();
    queue.reset();
    const QStringList messages = m_logger.messages(QtCriticalMsg);
    QVERIFY(!messages.isEmpty());
    for (const QString& message : messages)
        QVERIFY2(!message.contains(QStringLiteral("Unknown error")), qPrintable(message));
    QVERIFY2(messages.first().endsWith(QStringLiteral("! ") + cause), qPrintable(messages.first()));
}

void tst_QueueFolder::linkOfAnotherUserIsNotFollowed_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("byNobody");
    QTest::addColumn<bool>("inNobodysFolder");

    // In a folder every user may write; the queue's folder below it.
    QTest::newRow("another user's link as the folder") << "cache" << "cache" << "outside" << true << false;
    QTest::newRow("another user's link above the folder") << "up" << "up/cache" << "." << true << false;
    QTest::newRow("another user's link to nothing yet") << "cache" << "cache" << "none" << true << false;
    QTest::newRow("a link of the folder's owner") << "cache" << "cache" << "outside" << false << false;
    QTest::newRow("a link of the owner of the folder holding it") << "cache" << "cache" << "outside" << true << true;
}

// As the kernel follows links in shared sticky folders, here in every
// folder on the way: another user's link is followed only where it is in a
// folder of that user. Refused, the queue takes nothing, makes nothing and
// touches nothing where the link leads.
void tst_QueueFolder::linkOfAnotherUserIsNotFollowed()
{
    QFETCH(QString, link);
    QFETCH(QString, folder);
    QFETCH(QString, target);
    QFETCH(bool, byNobody);
    QFETCH(bool, inNobodysFolder);

    if (::geteuid() != 0)
        QSKIP("Acting as another user needs root.");
    const QString shared = QDir(m_dir->path()).absoluteFilePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkdir(shared));
    QVERIFY(QFile::setPermissions(shared, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                                  | QFile::WriteOther | QFile::ExeOther));
    if (inNobodysFolder)
        QVERIFY(chownTree(shared, nobody, nogroup));
    QVERIFY(writeFileBytes(QDir(m_outside).filePath(QStringLiteral("a.cache")), cacheLine(1, "root only")));
    QVERIFY(QFile::setPermissions(QDir(m_outside).filePath(QStringLiteral("a.cache")), QFile::ReadOwner | QFile::WriteOwner));
    const QString linkPath = QDir(shared).filePath(link);
    QVERIFY(QFile::link(QDir(m_dir->path()).absoluteFilePath(target), linkPath));
    if (byNobody)
        QVERIFY(chownTree(linkPath, nobody, nogroup));
    const QMap<QString, QByteArray> before = snapshot(m_dir->path());
    const QMap<QString, QByteArray> outside = snapshot(m_outside);

    const bool followed = !byNobody || inNobodysFolder;
    const QString path = QDir(shared).filePath(folder);
    auto queue = makeQueue(0, path);
    if (followed) {
        QCOMPARE(queue->lastErrorStr(), QString());
        QCOMPARE(drain(*queue), QStringList{"root only"});
        return;
    }
    QCOMPARE(queue->lastErrorStr(), QStringLiteral("Couldn't create cahce direcoty: '%1'! The link '%2' belongs to "
                                                   "another user: not followed.")
                                            .arg(path, link));
    QVERIFY(!enqueue(*queue, QStringLiteral("refused")));
    QCOMPARE(drain(*queue), QStringList());
    queue.reset();
    QCOMPARE(snapshot(m_outside), outside);
    QCOMPARE(snapshot(m_dir->path()), before);
    QCOMPARE(snapshot(shared).keys(), QStringList{link});
}

#include "tst_queuefolder.moc"

} // namespace

QTEST_GUILESS_MAIN(tst_QueueFolder)
