// The store file's lock: one per file whatever name reaches it, never taken
// through a link or on anything but a regular file of its own, and skipped
// only in a folder where no store can be made. Two probes at once.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "Probe.h"
#include "StoreFolder.h"

namespace {

const QStringList StoreHalfAmpere = {"open:0", "current:1:500", "mode:1:1", "store"};

QString storeSetting(const QString &path)
{
    return "KVSIM_STORE_FILE=" + path;
}

}

class TestSimulatorStoreLock : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyNameOfTheFileReachesOneLock_data();
    void everyNameOfTheFileReachesOneLock();
    void hardLinkedStoreFileIsRefused();
    void lockPathThatIsNoFileOfItsOwnKeepsTheDevicesClosed_data();
    void lockPathThatIsNoFileOfItsOwnKeepsTheDevicesClosed();
    void unwritableFolderOpensTheDevicesWithoutTheLock();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }

    QScopedPointer<QTemporaryDir> m_dir;
    QString m_store;
};

void TestSimulatorStoreLock::init()
{
#if !defined(Q_OS_UNIX)
    QSKIP("links, FIFOs and permissions are made with POSIX calls");
#endif
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_store = path("dev.nvm");
}

// A test that made a folder unwritable gives it back, so that the folder
// can go; a probe that ended while storing would leave its temporary.
void TestSimulatorStoreLock::cleanup()
{
#if defined(Q_OS_UNIX)
    setPermissions(m_dir->path(), 0700);
    for (const QString &folder : QDir(m_dir->path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        setPermissions(path(folder), 0700);
    QCOMPARE(temporariesUnder(m_dir->path(), {"dev.nvm"}), QStringList());
#endif
}

void TestSimulatorStoreLock::everyNameOfTheFileReachesOneLock_data()
{
    QTest::addColumn<QString>("holderName");
    QTest::addColumn<QString>("secondName");

    QTest::newRow("a link to the file") << "dev.nvm" << "link.nvm";
    QTest::newRow("the file behind the link the holder used") << "link.nvm" << "dev.nvm";
    QTest::newRow("a relative link in another folder") << "dev.nvm" << "other/up.nvm";
    QTest::newRow("a link to a link") << "dev.nvm" << "chain.nvm";
    QTest::newRow("another path to the folder") << "dev.nvm" << "folder-link/dev.nvm";
    QTest::newRow("a link to a file not stored yet") << "link.nvm" << "dev.nvm";
}

// Process A uses one name and B another: B finds the devices busy instead
// of opening them beside A, where one's store would undo the other's.
void TestSimulatorStoreLock::everyNameOfTheFileReachesOneLock()
{
    QFETCH(QString, holderName);
    QFETCH(QString, secondName);

    if (QByteArray(QTest::currentDataTag()) != "a link to a file not stored yet")
        QCOMPARE(runProbe(StoreHalfAmpere, {storeSetting(m_store)}).results.value(3), "0");
    QVERIFY(QDir(m_dir->path()).mkdir("other"));
    QVERIFY(QFile::link("dev.nvm", path("link.nvm")));
    QVERIFY(QFile::link("link.nvm", path("chain.nvm")));
    QVERIFY(QFile::link("../dev.nvm", path("other/up.nvm")));
    QVERIFY(QFile::link(".", path("folder-link")));

    ProbeProcess holder({"open:0", "wait"}, {storeSetting(path(holderName))});
    QVERIFY(holder.waitUntilWaiting());
    const qint64 holderId = holder.processId();
    const ProbeRun second = runProbe({"open:0", "store"}, {storeSetting(path(secondName)), "KVSIM_TRACE=1"});
    holder.resume();
    QVERIFY(holder.finish().endedWell);

    QCOMPARE(second.results, (QStringList{"-10", "-2"}));
    QCOMPARE(second.traceLines.filter(QString("are held by process %1)").arg(holderId)).size(), 1);
    QCOMPARE(filesIn(path("other")), QStringList{"up.nvm"});
    QVERIFY(!QFile::exists(path("link.nvm.lock")));
}

// A hard link is a name in another folder, beside another lock: the
// devices stay closed under every name of the file while it has two.
void TestSimulatorStoreLock::hardLinkedStoreFileIsRefused()
{
#if defined(Q_OS_UNIX)
    QCOMPARE(runProbe(StoreHalfAmpere, {storeSetting(m_store)}).results.value(3), "0");
    const QByteArray stored = readAll(m_store);
    ProbeProcess holder({"open:0", "wait"}, {storeSetting(m_store)});
    QVERIFY(holder.waitUntilWaiting());
    QVERIFY(QDir(m_dir->path()).mkdir("other"));
    const QString hardLink = path("other/hard.nvm");
    QCOMPARE(::link(QFile::encodeName(m_store).constData(), QFile::encodeName(hardLink).constData()), 0);

    const ProbeRun second = runProbe({"open:0", "store"}, {storeSetting(hardLink), "KVSIM_TRACE=1"});
    holder.resume();
    QVERIFY(holder.finish().endedWell);
    const ProbeRun again = runProbe({"open:0"}, {storeSetting(m_store), "KVSIM_TRACE=1"});

    QCOMPARE(second.results, (QStringList{"-11", "-2"}));
    QVERIFY(second.traceLines.contains("kvsim: OpenDevice(index=0) -> -11 (\"" + hardLink +
                                       "\" has 2 hard links; another name of it would not reach its lock)"));
    QCOMPARE(again.results, QStringList{"-11"});
    QCOMPARE(readAll(m_store), stored);
    QVERIFY(QFile::remove(hardLink));
    QCOMPARE(runProbe({"open:0"}, {storeSetting(m_store)}).results, QStringList{"1"});
#endif
}

void TestSimulatorStoreLock::lockPathThatIsNoFileOfItsOwnKeepsTheDevicesClosed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("asUser");
    QTest::addColumn<QString>("reason");

    QTest::newRow("a link to another file") << "link" << false << "is a symbolic link, not a regular file";
    QTest::newRow("a link to nothing yet") << "dangling link" << false << "is a symbolic link, not a regular file";
    QTest::newRow("a FIFO") << "fifo" << false << "is a FIFO, not a regular file";
    // Once read-only, and an open of it waited for a writer for ever.
    QTest::newRow("a FIFO this user may not write") << "read-only fifo" << true << "is a FIFO, not a regular file";
    QTest::newRow("a folder") << "folder" << false << "is a directory, not a regular file";
}

// Opened without the lock, or through a link into another file, the
// devices could be held twice; a FIFO must not hold OpenDevice for ever.
void TestSimulatorStoreLock::lockPathThatIsNoFileOfItsOwnKeepsTheDevicesClosed()
{
#if defined(Q_OS_UNIX)
    QFETCH(QString, kind);
    QFETCH(bool, asUser);
    QFETCH(QString, reason);

    const QString lockPath = m_store + ".lock";
    const QString victim = path("victim.txt");
    writeAll(victim, "untouched\n");
    const QByteArray lockName = QFile::encodeName(lockPath);
    if (kind == "link")
        QVERIFY(QFile::link("victim.txt", lockPath));
    else if (kind == "dangling link")
        QVERIFY(QFile::link("nothing.txt", lockPath));
    else if (kind == "fifo")
        QCOMPARE(::mkfifo(lockName.constData(), 0600), 0);
    else if (kind == "read-only fifo")
        QCOMPARE(::mkfifo(lockName.constData(), 0444), 0);
    else if (kind == "folder")
        QVERIFY(QDir().mkdir(lockPath));
    if (asUser)
        QVERIFY(setPermissions(m_dir->path(), 0755));

    const QStringList calls = QStringList{"drop-root"}.mid(asUser ? 0 : 1) + QStringList{"open:0", "open:0"};
    const ProbeRun run = runProbe(calls, {storeSetting(m_store), "KVSIM_TRACE=1"});

    QVERIFY(run.endedWell);
    QCOMPARE(run.results.mid(asUser ? 1 : 0), (QStringList{"-11", "-11"}));
    QVERIFY(run.traceLines.contains("kvsim: OpenDevice(index=0) -> -11 (cannot lock the devices of \"" + m_store +
                                    "\": \"" + lockPath + "\" " + reason + ")"));
    QCOMPARE(readAll(victim), QByteArray("untouched\n"));
    QVERIFY(!QFile::exists(path("nothing.txt")));
#endif
}

// No store can be made where the user may not create a file, so the lock
// is not needed there; the note gives the folder's reason.
void TestSimulatorStoreLock::unwritableFolderOpensTheDevicesWithoutTheLock()
{
#if defined(Q_OS_UNIX)
    QVERIFY(QDir(m_dir->path()).mkdir("read-only"));
    const QString store = path("read-only/dev.nvm");
    QVERIFY(setPermissions(m_dir->path(), 0755));
    QVERIFY(setPermissions(path("read-only"), 0555));

    const ProbeRun run =
        runProbe({"drop-root", "open:0", "current:1:500", "store"}, {storeSetting(store), "KVSIM_TRACE=1"});

    QCOMPARE(run.results, (QStringList{"0", "1", "0", "-8"}));
    QVERIFY(run.traceLines.contains("kvsim: note: store file lock: cannot open \"" + store +
                                    ".lock\": Permission denied; the devices are opened without it"));
    QCOMPARE(filesIn(path("read-only")), QStringList());
#endif
}

QTEST_GUILESS_MAIN(TestSimulatorStoreLock)
#include "tst_simulator_storelock.moc"
