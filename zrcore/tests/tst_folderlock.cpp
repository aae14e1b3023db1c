/*
 * Counts the process's open descriptors around attempts to lock a folder, to show that an attempt
 * keeps one descriptor while it holds the lock and none otherwise. Before each test init() makes a
 * new temporary folder, opens a descriptor of it and works out the lock file's full path. Tests
 * hand lock() that descriptor with the bare file name, plus the path, which turns up in the error
 * texts. What an attempt meets is set up before the count is taken, so that later counts differ by
 * the attempt alone.
 */
#include "filebytes.h"
#include "nameswapper.h"
#include "zrfolderlock.h"
#include "zruniquefd.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Zr::ZrFolderLock;
using Zr::ZrUniqueFd;

const QString lockName = QStringLiteral("folder.lock");

// Listing the folder takes a descriptor too, which may be counted, so a single result means
// little: only the difference between two calls is compared.
int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

class tst_FolderLock : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void everyOutcomeGivesBackItsDescriptors_data();
    void everyOutcomeGivesBackItsDescriptors();
    void lockReplacedMeanwhileGivesBackItsDescriptors_data();
    void lockReplacedMeanwhileGivesBackItsDescriptors();
    void movedLockKeepsTheFolder();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    ZrUniqueFd m_folder;
    QString m_lock;
};

void tst_FolderLock::init()
{
    // Replacing the object deletes the previous test's folder with whatever that test left in it.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_folder = ZrUniqueFd(::open(QFile::encodeName(m_dir->path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    QVERIFY(m_folder.isValid());
    m_lock = m_dir->filePath(lockName);
}

// The first column names what is put at the lock's path before the attempt. An empty error means
// that no message is expected, as in the held row.
void tst_FolderLock::everyOutcomeGivesBackItsDescriptors_data()
{
    QTest::addColumn<QString>("standing");
    QTest::addColumn<bool>("refuseMissing");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("error");

    QTest::newRow("free") << "nothing" << false << int(ZrFolderLock::Result::Locked) << QString();
    // A lock file that exists is not yet a held lock: without a holder it is taken, even where a
    // missing one would be refused.
    QTest::newRow("left by a holder gone") << "file" << true << int(ZrFolderLock::Result::Locked) << QString();
    QTest::newRow("held") << "holder" << false << int(ZrFolderLock::Result::Held) << QString();
    QTest::newRow("missing, not made") << "nothing" << true << int(ZrFolderLock::Result::Failed) << "'%1' is missing.";
    QTest::newRow("a pipe") << "pipe" << false << int(ZrFolderLock::Result::Failed) << "'%1' is a pipe.";
    QTest::newRow("a folder") << "folder" << false << int(ZrFolderLock::Result::Failed) << "'%1' is a directory.";
    QTest::newRow("a file of two links") << "two links" << false << int(ZrFolderLock::Result::Failed)
                                         << "'%1' has more than one link.";
}

// Whatever the outcome, the lock's own descriptor goes with it, and an
// attempt that does not lock keeps none.
void tst_FolderLock::everyOutcomeGivesBackItsDescriptors()
{
    QFETCH(QString, standing);
    QFETCH(bool, refuseMissing);
    QFETCH(int, result);
    QFETCH(QString, error);

    const QByteArray lock = QFile::encodeName(m_lock);
    // Lives until the test ends, so in the held row its descriptor is in every count below and
    // cancels out.
    ZrFolderLock holder;
    if (standing == QLatin1String("holder"))
        QCOMPARE(holder.lock(m_folder.get(), lockName, m_lock), ZrFolderLock::Result::Locked);
    else if (standing == QLatin1String("file"))
        QVERIFY(writeFileBytes(m_lock, "1\n"));
    else if (standing == QLatin1String("pipe"))
        QCOMPARE(::mkfifo(lock.constData(), 0600), 0);
    else if (standing == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(m_lock));
    else if (standing == QLatin1String("two links"))
        QVERIFY(writeFileBytes(m_lock, "1\n") && ::link(lock.constData(), (lock + ".other").constData()) == 0);

    const int before = openDescriptors();
    {
        ZrFolderLock attempt;
        const auto missing = refuseMissing ? ZrFolderLock::Missing::Refuse : ZrFolderLock::Missing::Create;
        QCOMPARE(int(attempt.lock(m_folder.get(), lockName, m_lock, missing)), result);
        QCOMPARE(attempt.error().message(), error.isEmpty() ? QString() : error.arg(m_lock));
        QCOMPARE(attempt.isLocked(), result == int(ZrFolderLock::Result::Locked));
        QCOMPARE(openDescriptors(), before + (attempt.isLocked() ? 1 : 0));
    }
    QCOMPARE(openDescriptors(), before);
}

void tst_FolderLock::lockReplacedMeanwhileGivesBackItsDescriptors_data()
{
    QTest::addColumn<int>("links");

    QTest::newRow("by another file") << 1;
    QTest::newRow("by a file of two links") << 2;
}

// A lock file swapped for another while it is opened is looked at again or
// refused: no attempt keeps a descriptor of the files it let go of.
void tst_FolderLock::lockReplacedMeanwhileGivesBackItsDescriptors()
{
    QFETCH(int, links);

    const QString other = m_dir->filePath(QStringLiteral("other"));
    QVERIFY(writeFileBytes(m_lock, "1\n") && writeFileBytes(other, "2\n"));
    if (links > 1) {
        const QByteArray link = QFile::encodeName(other + QStringLiteral(".link"));
        QCOMPARE(::link(QFile::encodeName(other).constData(), link.constData()), 0);
    }
    const int before = openDescriptors();
    {
        // Made after the count was taken: the checks in the loop hold only while the swapper keeps
        // no descriptor open itself.
        const NameSwapper swapper(m_lock, other);
        for (int attempt = 0; attempt < 200; ++attempt) {
            ZrFolderLock lock;
            // The result depends on when the swap strikes, so it is not compared; isLocked() tells
            // which count to expect. Many attempts give the swap a chance to fall inside one.
            lock.lock(m_folder.get(), lockName, m_lock);
            QCOMPARE(openDescriptors(), before + (lock.isLocked() ? 1 : 0));
        }
    }
    QCOMPARE(openDescriptors(), before);
}

// A lock handed on holds the folder for its new owner alone; one assigned
// over lets go of the folder it held.
void tst_FolderLock::movedLockKeepsTheFolder()
{
    const QString secondName = QStringLiteral("second.lock");
    const QString second = m_dir->filePath(secondName);
    ZrFolderLock first;
    QCOMPARE(first.lock(m_folder.get(), lockName, m_lock), ZrFolderLock::Result::Locked);
    // Taken with one lock held, so this count already includes that lock's descriptor.
    const int held = openDescriptors();

    ZrFolderLock moved(std::move(first));
    QVERIFY(moved.isLocked());
    QCOMPARE(openDescriptors(), held);
    ZrFolderLock other;
    QCOMPARE(other.lock(m_folder.get(), lockName, m_lock), ZrFolderLock::Result::Held);

    QCOMPARE(other.lock(m_folder.get(), secondName, second), ZrFolderLock::Result::Locked);
    // Two locks are held before this line, which makes held + 1 descriptors. The assignment must
    // close the one of second.lock and take over the other, leaving held again.
    other = std::move(moved);
    QVERIFY(other.isLocked());
    QCOMPARE(openDescriptors(), held);
    // Taking second.lock shows that the assignment released it; being refused the first lock shows
    // that the other object still holds that one.
    ZrFolderLock probe;
    QCOMPARE(probe.lock(m_folder.get(), secondName, second), ZrFolderLock::Result::Locked);
    QCOMPARE(probe.lock(m_folder.get(), lockName, m_lock), ZrFolderLock::Result::Held);
}

} // namespace

#include "tst_folderlock.moc"

QTEST_GUILESS_MAIN(tst_FolderLock)
