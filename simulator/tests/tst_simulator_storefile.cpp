// The devices' memory in the file named by KVSIM_STORE_FILE: kept across
// runs, replaced atomically, and ignored (factory settings) when unusable.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "Probe.h"
#include "StoreFolder.h"

namespace {

// Checks that stored device settings survive from one process to the next through a store file,
// and that an unusable file or target is refused without harm. A test runs the probe as a child
// process, which is what makes a later run read the file afresh, and then compares call results by
// position, trace lines and the folder's content. The fixture gives a test its own temporary
// folder with the store path in it, and looks for leftover temporaries afterwards. Tests with two
// processes hold one at its "wait" call while the other runs, so the order of their steps is
// fixed.
const QStringList StoreHalfAmpere = {"open:0", "current:1:500", "mode:1:1", "store"};

// The file's own checksum, to forge a well-formed file with a bad value.
QByteArray withChecksum(const QByteArray &body)
{
    // 32-bit FNV-1a: the byte is mixed in before the multiplication, and quint32 lets the product
    // wrap modulo 2^32. An empty body keeps the start value, which would be written as 811c9dc5.
    quint32 hash = 2166136261u;
    for (const char c : body) {
        // Without the cast, a byte over 127 would be sign-extended where char is signed and would
        // flip the upper 24 bits too.
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    // The sum line covers the bytes before it, not itself. The hash is padded to 8 hex digits, so
    // the line always has 13 bytes with its newline.
    return body + "sum " + QByteArray::number(hash, 16).rightJustified(8, '0') + "\n";
}

// Cuts at the last "sum ", keeping the newline before it, so that the rest can be altered and
// handed to withChecksum again.
QByteArray withoutChecksum(const QByteArray &file)
{
    return file.left(file.lastIndexOf("sum "));
}

// The largest valid store file: 8 devices of 16 channels, every value at its
// widest, both profiles of 127 steps.
QByteArray largestValidFile()
{
    // A profile is its step count followed by that many current and duration pairs. One pair takes
    // 14 bytes here, so a profile has 4 + 127 * 14 = 1782 bytes, and the 256 profiles of the file
    // make up nearly all of its size.
    QByteArray profile = " 127";
    for (int step = 0; step < 127; ++step)
        profile += " 5000 10000000";
    QByteArray body = "kvsim-nvm 1\ndevices 8\nchannels 16\n";
    for (int device = 0; device < 8; ++device) {
        // Channels count from 1 in the file, devices from 0.
        for (int channel = 1; channel <= 16; ++channel) {
            body += "channel " + QByteArray::number(device) + " " + QByteArray::number(channel) +
                    " mode 2 normal 2000 2000 strobe 5000 65535" + profile + " trigger 5000 1" + profile + "\n";
        }
    }
    return withChecksum(body);
}

}

// Qt Test calls the private slots by itself: init() and cleanup() around a test function, once per
// row where a function of the same name ending in _data supplies rows. No state passes from one
// row to the next, as init() replaces both members.
class TestSimulatorStoreFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void nextRunStartsFromTheStoredSettings_data();
    void nextRunStartsFromTheStoredSettings();
    void unusableFileMeansFactorySettings_data();
    void unusableFileMeansFactorySettings();
    void storeReplacesTheFileInsteadOfRewritingIt();
    void failedStoreKeepsTheEarlierStoredSettings();
    void largestValidFileLoads();
    void storeRefusesATargetThatIsNotARegularFile();
    void linkedStoreFileUpdatesItsTarget();
    void failedWriteRemovesItsTemporary();
    void temporaryIsNeverOpenedThroughALink();
    void staleTemporariesGoWhenTheDevicesAreTaken();
    void secondProcessFindsTheDevicesBusy_data();
    void secondProcessFindsTheDevicesBusy();
    void twoProcessesKeepEachOthersStoredSettings();
    void aProcessKnowsItsOwnStore();
    void storeReplacesOnlyAStoreFile_data();
    void storeReplacesOnlyAStoreFile();
    void storeKeepsTheFilesModeAndOwner_data();
    void storeKeepsTheFilesModeAndOwner();
    void storeRefusesAFileTheUserMayNotWrite();

private:
    QString storeSetting() const { return "KVSIM_STORE_FILE=" + m_path; }

    // Owns the folder; resetting the pointer destroys the earlier QTemporaryDir, which deletes its
    // folder with the content.
    QScopedPointer<QTemporaryDir> m_dir;
    // The path given to the probe as its store file. Some tests put a link, a FIFO or a directory
    // there instead of a regular file.
    QString m_path;
};

// Only the path is set up: the file does not exist until a test or a probe creates it, so a first
// run starts from factory settings.
void TestSimulatorStoreFile::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath("device.nvm");
}

// A test that took the folder's write permission gives it back; no store
// may leave its temporary.
void TestSimulatorStoreFile::cleanup()
{
#if defined(Q_OS_UNIX)
    // Comes before the check below, which has to list the folder, and before its removal, which
    // needs write permission.
    setPermissions(m_dir->path(), 0700);
#endif
    // Looks through subfolders as well, since a linked store puts its temporary beside the target.
    // The three names are the files the tests let a store end at; a test that plants a matching
    // name itself has to remove it before it returns.
    QCOMPARE(temporariesUnder(m_dir->path(), {"device.nvm", "memory.nvm", "notes.txt"}), QStringList());
}

// The voltage shows which settings are live. The non-zero ones expected in this file all fit 2900
// + 1.5 * current: 500 gives 2900 + 750 = 3650, 200 gives 3200 and 100 gives 3050. A channel left
// at its factory settings reads 0.
void TestSimulatorStoreFile::nextRunStartsFromTheStoredSettings_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QStringList>("firstRun");
    QTest::addColumn<QStringList>("secondRun");
    QTest::addColumn<QStringList>("results");

    QTest::newRow("stored settings come back") << QStringList{} << StoreHalfAmpere
                                               << QStringList{"open:0", "voltage:1"} << QStringList{"1", "3650"};
    // A reset that kept the live current of 100 would read 3050 instead.
    QTest::newRow("reset brings back the file's settings")
        << QStringList{} << StoreHalfAmpere << QStringList{"open:0", "current:1:100", "reset", "voltage:1"}
        << QStringList{"1", "0", "0", "3650"};
    QTest::newRow("changes without store are lost")
        << QStringList{} << QStringList{"open:0", "current:1:500", "mode:1:1"}
        << QStringList{"open:0", "voltage:1"} << QStringList{"1", "0"};
    QTest::newRow("a later store of factory settings wins")
        << QStringList{} << StoreHalfAmpere + QStringList{"restore", "store"}
        << QStringList{"open:0", "voltage:1"} << QStringList{"1", "0"};
    // The reading follows the largest step, not the current limit: 600 gives 2900 + 900 = 3800,
    // where the limit of 900 would give 4250.
    QTest::newRow("pulse settings come back")
        << QStringList{} << QStringList{"open:0", "strobe:4:900:7:300/10,600/20,0/0", "mode:4:2", "store"}
        << QStringList{"open:0", "voltage:4"} << QStringList{"1", "3800"};
    // The store comes while device 1 is the open handle, and device 0 is changed after it. Device
    // 0 therefore reads 0 in the second run. Handles are numbered in the order of opening, so
    // device 1 gets handle 2 there.
    QTest::newRow("each device keeps its own")
        << QStringList{"KVSIM_DEVICES=2"}
        << QStringList{"open:1", "current:2:200", "mode:2:1", "store", "open:0", "current:2:500", "mode:2:1"}
        << QStringList{"open:0", "voltage:2", "open:1", "voltage:2"} << QStringList{"1", "0", "2", "3200"};
}

void TestSimulatorStoreFile::nextRunStartsFromTheStoredSettings()
{
    QFETCH(QStringList, environment);
    QFETCH(QStringList, firstRun);
    QFETCH(QStringList, secondRun);
    QFETCH(QStringList, results);

    runProbe(firstRun, environment + QStringList{storeSetting()});
    QCOMPARE(runProbe(secondRun, environment + QStringList{storeSetting()}).results, results);
    // The control: without the store setting the same run reads factory settings, so the values
    // above can have come from nowhere but the file.
    QCOMPARE(runProbe({"open:0", "voltage:1"}, environment).results, (QStringList{"1", "0"}));
}

// "damage" selects the change made to a good file, and "reason" is a part of the note the trace
// must then give.
void TestSimulatorStoreFile::unusableFileMeansFactorySettings_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing") << "remove" << "cannot open";
    QTest::newRow("empty") << "empty" << "no checksum line";
    QTest::newRow("not a store file") << "garbage" << "no checksum line";
    // 20 bytes are cut: the whole sum line of 13 and the last 7 of the channel line before it. The
    // reader thus finds no sum line rather than a wrong sum.
    QTest::newRow("cut short, as by a crash mid-write") << "truncate" << "no checksum line";
    QTest::newRow("a value changed") << "edit" << "checksum does not match";
    // The checksum is computed anew for this one, so the file passes that check and the range
    // check has to catch the value. The upper end of the range is the channel's own maximum of
    // 1000.
    QTest::newRow("well formed but a value out of range")
        << "forge" << "device 0 channel 1: NormalCurrentSet 1500 not in 0..1000";
    // The file itself is left intact: it is written with 2 channels and read with the default of
    // 4.
    QTest::newRow("written for another channel count")
        << "layout" << "header or layout differs from 1 devices of 4 channels";
    QTest::newRow("a line after the last channel") << "extra line" << "unexpected line after the last channel";
#if defined(Q_OS_UNIX)
    QTest::newRow("a FIFO, which would block a plain read") << "fifo" << "is a FIFO, not a regular file";
    QTest::newRow("a directory") << "directory" << "is a directory, not a regular file";
    QTest::newRow("an endless device") << "/dev/zero" << "is a character device, not a regular file";
    QTest::newRow("a 2 GiB sparse file") << "sparse"
                                         << "has 2147483648 bytes, over the 1048576 a store file can have";
#endif
}

void TestSimulatorStoreFile::unusableFileMeansFactorySettings()
{
    QFETCH(QString, damage);
    QFETCH(QString, reason);

    const QStringList firstEnvironment =
        QStringList{storeSetting()} + (damage == "layout" ? QStringList{"KVSIM_CHANNELS=2"} : QStringList{});
    // value(3) is the result of "store", the fourth call. For a probe that ended early it yields
    // an empty string, so the comparison fails instead of reading past the list.
    QCOMPARE(runProbe(StoreHalfAmpere, firstEnvironment).results.value(3), "0");
    const QByteArray good = readAll(m_path);
    // replace() does nothing when its text is absent, so without this check the "edit" and "forge"
    // rows could go on with an undamaged file.
    QVERIFY(good.contains("normal 1000 500"));

    if (damage == "empty")
        writeAll(m_path, {});
    else if (damage == "garbage")
        writeAll(m_path, "\x7f" "ELF binary data\n");
    else if (damage == "truncate")
        writeAll(m_path, good.left(good.size() - 20));
    else if (damage == "edit")
        writeAll(m_path, QByteArray(good).replace("normal 1000 500", "normal 1000 600"));
    else if (damage == "forge")
        writeAll(m_path, withChecksum(withoutChecksum(good).replace("normal 1000 500", "normal 1000 1500")));
    else if (damage == "extra line")
        writeAll(m_path, withChecksum(withoutChecksum(good) + withoutChecksum(good).split('\n').at(3) + "\n"));
    else if (damage == "remove" || damage == "fifo" || damage == "directory" || damage == "/dev/zero")
        QVERIFY(QFile::remove(m_path));
#if defined(Q_OS_UNIX)
    // The special files need the name free, which is why the good file was removed above. "sparse"
    // has no branch there, because it grows the good file in place. The shift is done in qint64,
    // as 2 << 30 does not fit a 32-bit int.
    const QByteArray path = QFile::encodeName(m_path);
    if (damage == "fifo")
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    else if (damage == "directory")
        QVERIFY(QDir().mkdir(m_path));
    else if (damage == "/dev/zero")
        QVERIFY(QFile::link("/dev/zero", m_path));
    else if (damage == "sparse")
        QVERIFY(QFile(m_path).resize(qint64(2) << 30));
#endif

    // The voltage is read again after a reset, since a reset goes back to the stored settings:
    // these must be the factory ones too, not a part of the refused file. The refusal may be noted
    // once only.
    const ProbeRun run = runProbe({"open:0", "voltage:1", "reset", "voltage:1"}, {storeSetting(), "KVSIM_TRACE=1"});
    QCOMPARE(run.results, (QStringList{"1", "0", "0", "0"}));
    const QStringList notes = run.traceLines.filter("kvsim: note: store file");
    QCOMPARE(notes.size(), 1);
    QVERIFY2(notes.first().contains(reason), qPrintable(notes.first()));
    QVERIFY(notes.first().endsWith("; factory settings"));
}

// The old file stays whole behind a descriptor opened before, so StorePara
// wrote a new file and renamed it into place, and left no temporary behind.
void TestSimulatorStoreFile::storeReplacesTheFileInsteadOfRewritingIt()
{
    // The first run creates the file that the second has to replace.
    runProbe(StoreHalfAmpere, {storeSetting()});
    const QByteArray first = readAll(m_path);
    QFile earlier(m_path);
    QVERIFY(earlier.open(QIODevice::ReadOnly));

    QCOMPARE(runProbe({"open:0", "current:1:100", "store"}, {storeSetting()}).results.value(2), "0");

    QCOMPARE(earlier.readAll(), first);
    QVERIFY(readAll(m_path).contains("normal 1000 100"));
    // The lock file stays in the folder after the processes have ended; its presence alone does
    // not mean that the devices are held.
    QCOMPARE(filesIn(m_dir->path()), (QStringList{"device.nvm", "device.nvm.lock"}));
}

// No store succeeded before, so the stored settings here are the factory ones. The final voltage
// of 0 shows that the reset returned to them: had the failed store still changed the stored
// settings in memory, it would read 3650, and without a working reset 3050.
void TestSimulatorStoreFile::failedStoreKeepsTheEarlierStoredSettings()
{
    const QString unwritable = m_dir->filePath("missing-folder/device.nvm");
    const ProbeRun run = runProbe({"open:0", "current:1:500", "mode:1:1", "store", "current:1:100", "reset",
                                   "voltage:1"},
                                  {"KVSIM_STORE_FILE=" + unwritable, "KVSIM_TRACE=1"});
    QCOMPARE(run.results, (QStringList{"1", "0", "0", "-8", "0", "0", "0"}));
    // The text searched for ends at ".tmp", as the process id that follows is not known here.
    QCOMPARE(run.traceLines.filter("kvsim: StorePara(handle=1) -> -8 (cannot create \"" + unwritable + ".tmp").size(), 1);
}

// About 465 KB, under the 1 MiB over which a file is refused unread.
void TestSimulatorStoreFile::largestValidFileLoads()
{
    writeAll(m_path, largestValidFile());
    // Reads the last channel of the last device, so the file must have been taken in to its end:
    // 2900 + 1.5 * 5000 = 10400. The device and channel counts have to match the file's header, or
    // it would be refused for its layout.
    const ProbeRun run = runProbe({"open:7", "voltage:16"},
                                  {storeSetting(), "KVSIM_DEVICES=8", "KVSIM_CHANNELS=16", "KVSIM_TRACE=1"});
    QCOMPARE(run.results, (QStringList{"1", "10400"}));
    QVERIFY(run.traceLines.contains("kvsim: note: store file \"" + m_path + "\" loaded"));
}

void TestSimulatorStoreFile::storeRefusesATargetThatIsNotARegularFile()
{
#if !defined(Q_OS_UNIX)
    QSKIP("FIFOs are made with POSIX mkfifo()");
#else
    // The FIFO has no process at its other end, so a plain blocking open of it would hang the
    // probe.
    QCOMPARE(::mkfifo(QFile::encodeName(m_path).constData(), 0600), 0);
    const ProbeRun run = runProbe(StoreHalfAmpere, {storeSetting(), "KVSIM_TRACE=1"});
    QCOMPARE(run.results.value(3), "-8");
    QVERIFY(run.traceLines.contains("kvsim: StorePara(handle=1) -> -8 (\"" + m_path +
                                    "\" is a FIFO, not a regular file; not replaced)"));
    QVERIFY(QFileInfo(m_path).isFile() == false && QFileInfo(m_path).exists());
    // filesIn() asks for system files as well, so the FIFO is listed. No temporary may stand
    // beside it.
    QCOMPARE(filesIn(m_dir->path()), (QStringList{"device.nvm", "device.nvm.lock"}));
#endif
}

// The link stays a link; its target, in another folder, gets the new content
// by a rename beside it.
void TestSimulatorStoreFile::linkedStoreFileUpdatesItsTarget()
{
    QVERIFY(QDir(m_dir->path()).mkdir("kept"));
    const QString target = m_dir->filePath("kept/memory.nvm");
    // The target is relative to the link's folder and does not exist yet. The first store has to
    // create it through the dangling link, the second to replace an existing file.
    QVERIFY(QFile::link("kept/memory.nvm", m_path));

    QCOMPARE(runProbe(StoreHalfAmpere, {storeSetting()}).results.value(3), "0");
    QCOMPARE(runProbe({"open:0", "current:1:100", "store"}, {storeSetting()}).results.value(2), "0");

    QCOMPARE(QFileInfo(m_path).symLinkTarget(), target);
    QVERIFY(readAll(target).contains("normal 1000 100"));
    // The lock lies beside the target, not beside the link.
    QCOMPARE(filesIn(m_dir->filePath("kept")), (QStringList{"memory.nvm", "memory.nvm.lock"}));
    QCOMPARE(runProbe({"open:0", "voltage:1"}, {storeSetting()}).results, (QStringList{"1", "3050"}));
}

void TestSimulatorStoreFile::failedWriteRemovesItsTemporary()
{
#if !defined(Q_OS_UNIX)
    QSKIP("the file size limit is POSIX setrlimit()");
#else
    // The limit is set in the probe's own process, before the store. The image is longer than 100
    // bytes, so the temporary can be created but not written in full.
    const ProbeRun run = runProbe({"limit-file-size:100", "open:0", "store"}, {storeSetting(), "KVSIM_TRACE=1"});
    QCOMPARE(run.results, (QStringList{"0", "1", "-8"}));
    QCOMPARE(run.traceLines.filter(QRegularExpression("StorePara.*-> -8 \\(cannot write \".*\\.tmp\\d+\": File too large\\)")).size(), 1);
    // Neither the temporary nor a store file remains, as the rename is not reached.
    QCOMPARE(filesIn(m_dir->path()), QStringList{"device.nvm.lock"});
#endif
}

// A link planted where the temporary goes must not lead the write into the
// file it points at.
void TestSimulatorStoreFile::temporaryIsNeverOpenedThroughALink()
{
#if !defined(Q_OS_UNIX)
    QSKIP("links are made with POSIX symlink()");
#else
    const QString victim = m_dir->filePath("victim.txt");
    writeAll(victim, "untouched\n");
    // The temporary's name holds the process id, so the storing process has to plant the link
    // itself. It does so after "open", because taking the devices clears away names of this very
    // form.
    const ProbeRun run = runProbe({"open:0", "plant-temporary:" + victim, "store"}, {storeSetting(), "KVSIM_TRACE=1"});
    QCOMPARE(run.results, (QStringList{"1", "0", "-8"}));
    QCOMPARE(run.traceLines.filter(QRegularExpression("StorePara.*-> -8 \\(cannot create \".*\\.tmp\\d+\": File exists\\)")).size(), 1);
    QCOMPARE(readAll(victim), QByteArray("untouched\n"));
    QVERIFY(!QFile::exists(m_path));
    // The planted link is the test's own, not a temporary left behind.
    const QStringList planted = temporariesUnder(m_dir->path(), {"device.nvm"});
    // The link is still there: a store that could not create its temporary must not remove what
    // stands in its place.
    QCOMPARE(planted.size(), 1);
    QVERIFY(QFile::remove(planted.first()));
#endif
}

// As a process killed while storing leaves them; only names of that form go.
void TestSimulatorStoreFile::staleTemporariesGoWhenTheDevicesAreTaken()
{
    // The stale names end in digits. The kept ones differ from them in one way each: no digits, a
    // letter instead of digits, or another store file's name.
    const QStringList stale = {"device.nvm.tmp1", "device.nvm.tmp99999999"};
    const QStringList kept = {"device.nvm.tmp", "device.nvm.tmpx", "other.nvm.tmp5"};
    for (const QString &name : stale + kept)
        writeAll(m_dir->filePath(name), "part of a store file");

    // "init" counts the devices without taking them, so it may remove nothing. The unchanged
    // number of files also shows that it creates no lock file.
    QCOMPARE(runProbe({"init"}, {storeSetting()}).results, QStringList{"1"});
    QCOMPARE(filesIn(m_dir->path()).size(), stale.size() + kept.size());

    const ProbeRun run = runProbe({"open:0"}, {storeSetting(), "KVSIM_TRACE=1"});
    QCOMPARE(run.results, QStringList{"1"});
    QStringList left = kept + QStringList{"device.nvm.lock"};
    // filesIn() lists by name, so the expected list has to be in the same order.
    left.sort();
    QCOMPARE(filesIn(m_dir->path()), left);
    QCOMPARE(run.traceLines.filter("left by a process that ended while storing").size(), stale.size());
}

// The devices belong to a process from its first open handle until its last one is closed; "init"
// does not take them. With two handles open, closing one leaves them held.
void TestSimulatorStoreFile::secondProcessFindsTheDevicesBusy_data()
{
    QTest::addColumn<QStringList>("holderCalls");
    QTest::addColumn<bool>("busy");

    QTest::newRow("while the first has a handle open") << QStringList{"open:0", "wait"} << true;
    QTest::newRow("while the first has two handles open") << QStringList{"open:0", "open:0", "wait"} << true;
    QTest::newRow("after the first closed one of two")
        << QStringList{"open:0", "open:0", "close", "wait"} << true;
    QTest::newRow("after the first closed its only handle") << QStringList{"open:0", "close", "wait"} << false;
    QTest::newRow("before the first opened the device") << QStringList{"init", "wait"} << false;
}

void TestSimulatorStoreFile::secondProcessFindsTheDevicesBusy()
{
    QFETCH(QStringList, holderCalls);
    QFETCH(bool, busy);

    ProbeProcess holder(holderCalls, {storeSetting()});
    // Without this wait the second probe could open the device before the holder has made its
    // calls.
    QVERIFY(holder.waitUntilWaiting());
    // Taken while the holder runs, since QProcess has no process id to give once the process has
    // ended.
    const qint64 holderId = holder.processId();
    const ProbeRun second = runProbe({"open:0", "serial:32"}, {storeSetting(), "KVSIM_TRACE=1"});
    holder.resume();
    const ProbeRun first = holder.finish();
    QVERIFY(first.endedWell);
    QVERIFY(!first.results.contains("-10"));

    if (busy) {
        // The probe keeps the failed open's -10 as its handle, so the serial call is refused with
        // -2. The space after it comes before the serial, which is empty here.
        QCOMPARE(second.results, (QStringList{"-10", "-2 "}));
        QVERIFY(second.traceLines.contains(QString("kvsim: OpenDevice(index=0) -> -10 (the devices of \"%1\" are held by process %2)")
                                               .arg(m_path)
                                               .arg(holderId)));
    } else {
        QCOMPARE(second.results, (QStringList{"1", "0 KV-SIM-0001"}));
    }
    // In the busy rows the holder ended with a handle still open, so the devices must come free
    // with the end of the process, not only by a close.
    QCOMPARE(runProbe({"open:0"}, {storeSetting()}).results, QStringList{"1"});
}

// The second process read the file before the first stored; it reads it
// again when it takes the devices, so its store keeps the first's channel 1.
void TestSimulatorStoreFile::twoProcessesKeepEachOthersStoredSettings()
{
    ProbeProcess second({"init", "wait", "open:0", "current:2:200", "mode:2:1", "store"},
                        {storeSetting(), "KVSIM_TRACE=1"});
    QVERIFY(second.waitUntilWaiting());
    // Runs to its end while the other process stands between its "init" and its "open".
    QCOMPARE(runProbe(StoreHalfAmpere, {storeSetting()}).results, (QStringList{"1", "0", "0", "0"}));
    second.resume();
    const ProbeRun run = second.finish();
    QCOMPARE(run.results, (QStringList{"1", "0", "1", "0", "0", "0"}));
    QVERIFY(run.traceLines.contains("kvsim: note: store file \"" + m_path +
                                    "\" changed since this process read it; the devices start from it"));

    // Had the second process stored on top of what it first read, channel 1 would be back at 0
    // here.
    QCOMPARE(runProbe({"open:0", "voltage:1", "voltage:2"}, {storeSetting()}).results,
             (QStringList{"1", "3650", "3200"}));
}

// The settings this process stored are the file's: taking the devices again
// after its last close keeps its live settings instead of reading them back.
void TestSimulatorStoreFile::aProcessKnowsItsOwnStore()
{
    const ProbeRun run = runProbe(StoreHalfAmpere + QStringList{"current:1:100", "close", "open:0", "voltage:1"},
                                  {storeSetting(), "KVSIM_TRACE=1"});
    // The live current of 100 gives 3050; reading the file back would give 3650. The second open
    // returns handle 2, so a closed handle's number is not used again.
    QCOMPARE(run.results, (QStringList{"1", "0", "0", "0", "0", "0", "2", "3050"}));
    QCOMPARE(run.traceLines.filter("changed since this process read it"), QStringList());
}

void TestSimulatorStoreFile::storeReplacesOnlyAStoreFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("throughALink");
    QTest::addColumn<bool>("replaced");

    // The header stands on the second line here, and only the first line counts.
    QTest::newRow("notes") << QByteArray("my notes\nkvsim-nvm 1\n") << false << false;
    QTest::newRow("notes behind a link") << QByteArray("my notes\n") << true << false;
    // Begins with the right header text but goes on, so comparing a prefix is not enough.
    QTest::newRow("a header of another format") << QByteArray("kvsim-nvm 12\n") << false << false;
    // The length of 6 keeps the two zero bytes, at which the literal would otherwise end. The
    // literal is in two parts because the E would be read as another hex digit of the escape.
    QTest::newRow("binary data") << QByteArray("\x7f" "ELF\0\0", 6) << false << false;
    QTest::newRow("an empty file") << QByteArray() << false << true;
    QTest::newRow("a store file that fails its checksum") << QByteArray("kvsim-nvm 1\ndevices 1\n") << false << true;
    QTest::newRow("the header alone") << QByteArray("kvsim-nvm 1") << false << true;
}

// A file that is not a store file (a typo in KVSIM_STORE_FILE, a link to
// the wrong file) keeps its content; a store file of any content is the
// simulator's to replace.
void TestSimulatorStoreFile::storeReplacesOnlyAStoreFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, throughALink);
    QFETCH(bool, replaced);

    const QString notes = m_dir->filePath("notes.txt");
    writeAll(notes, content);
    const QString store = throughALink ? m_path : notes;
    if (throughALink)
        QVERIFY(QFile::link("notes.txt", m_path));

    const ProbeRun run = runProbe(StoreHalfAmpere, {"KVSIM_STORE_FILE=" + store, "KVSIM_TRACE=1"});

    if (replaced) {
        QCOMPARE(run.results.value(3), "0");
        QVERIFY(readAll(notes).contains("normal 1000 500"));
        return;
    }
    QCOMPARE(run.results.value(3), "-8");
    // The message names the file that would be replaced, also when the setting names a link to it.
    QVERIFY(run.traceLines.contains("kvsim: StorePara(handle=1) -> -8 (\"" + notes +
                                    "\" is not a store file (its first line is not \"kvsim-nvm 1\"); not replaced)"));
    QCOMPARE(readAll(notes), content);
}

// The new content arrives in a new file, which would otherwise get the creating process's
// defaults. With a common umask of 022, for example, a file created as 0664 ends up as 0644.
void TestSimulatorStoreFile::storeKeepsTheFilesModeAndOwner_data()
{
    QTest::addColumn<unsigned>("permissions");
    QTest::addColumn<bool>("ofAnotherUser");

    QTest::newRow("0640") << 0640u << false;
    QTest::newRow("0600") << 0600u << false;
    QTest::newRow("0664") << 0664u << false;
    QTest::newRow("0444, which root may write") << 0444u << false;
    QTest::newRow("0660 of another user and group, stored by root") << 0660u << true;
}

void TestSimulatorStoreFile::storeKeepsTheFilesModeAndOwner()
{
#if !defined(Q_OS_UNIX)
    QSKIP("permission bits and owners are POSIX");
#else
    QFETCH(unsigned, permissions);
    QFETCH(bool, ofAnotherUser);

    // 0200 is the owner's write bit. Without it a user other than root is refused the store, and
    // giving a file to another user takes root as well.
    if ((ofAnotherUser || !(permissions & 0200)) && !runsAsRoot())
        QSKIP("only root may write this file or give it to another user");
    QCOMPARE(runProbe(StoreHalfAmpere, {storeSetting()}).results.value(3), "0");
    if (ofAnotherUser)
        QCOMPARE(::chown(QFile::encodeName(m_path).constData(), 65534, 65534), 0);
    QVERIFY(setPermissions(m_path, permissions));
    // Read after the change of owner, so in the last row a file left to root by the store would
    // differ from this.
    const FileFacts before = factsOf(m_path);

    QCOMPARE(runProbe({"open:0", "current:1:100", "store"}, {storeSetting()}).results.value(2), "0");

    QVERIFY(readAll(m_path).contains("normal 1000 100"));
    const FileFacts after = factsOf(m_path);
    // Compared as octal text, so that a failure shows the modes in their usual form.
    QCOMPARE(QString::number(after.permissions, 8), QString::number(permissions, 8));
    QCOMPARE(after.owner, before.owner);
    QCOMPARE(after.group, before.group);
#endif
}

// The system refuses a user the write of a 0444 file; the rename that
// StorePara replaces a file by must not get round it, though the folder
// is the user's to write.
void TestSimulatorStoreFile::storeRefusesAFileTheUserMayNotWrite()
{
#if !defined(Q_OS_UNIX)
    QSKIP("permission bits are POSIX");
#else
    QCOMPARE(runProbe(StoreHalfAmpere, {storeSetting()}).results.value(3), "0");
    const QByteArray stored = readAll(m_path);
    QVERIFY(setPermissions(m_path, 0444));
    // The dropped user must be able to create and rename files in the folder, which QTemporaryDir
    // makes for its owner alone. What refuses the store is then the file's own mode.
    QVERIFY(setPermissions(m_dir->path(), 0777));
    const FileFacts before = factsOf(m_path);

    // Root is given up before the devices are opened, so the library does all its work as the
    // ordinary user. This test's own process keeps its rights and can still read the file
    // afterwards.
    const ProbeRun run =
        runProbe({"drop-root", "open:0", "current:1:100", "store"}, {storeSetting(), "KVSIM_TRACE=1"});

    QCOMPARE(run.results, (QStringList{"0", "1", "0", "-8"}));
    QVERIFY(run.traceLines.contains("kvsim: StorePara(handle=1) -> -8 (may not write \"" + m_path +
                                    "\": Permission denied; not replaced)"));
    QCOMPARE(readAll(m_path), stored);
    const FileFacts after = factsOf(m_path);
    QCOMPARE(after.permissions, 0444u);
    QCOMPARE(after.owner, before.owner);
#endif
}

// Makes a main() without a GUI application, so the test needs no display. The class with Q_OBJECT
// stands in a source file, which is why the moc output is included after it.
QTEST_GUILESS_MAIN(TestSimulatorStoreFile)
#include "tst_simulator_storefile.moc"
