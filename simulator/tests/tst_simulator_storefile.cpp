// The devices' memory in the file named by KVSIM_STORE_FILE: kept across
// runs, replaced atomically, and ignored (factory settings) when unusable.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

#include "Probe.h"

namespace {

const QStringList StoreHalfAmpere = {"open:0", "current:1:500", "mode:1:1", "store"};

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// The file's own checksum, to forge a well-formed file with a bad value.
QByteArray withChecksum(const QByteArray &body)
{
    quint32 hash = 2166136261u;
    for (const char c : body) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return body + "sum " + QByteArray::number(hash, 16).rightJustified(8, '0') + "\n";
}

}

class TestSimulatorStoreFile : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void nextRunStartsFromTheStoredSettings_data();
    void nextRunStartsFromTheStoredSettings();
    void unusableFileMeansFactorySettings_data();
    void unusableFileMeansFactorySettings();
    void storeReplacesTheFileInsteadOfRewritingIt();
    void failedStoreKeepsTheEarlierStoredSettings();

private:
    QString storeSetting() const { return "KVSIM_STORE_FILE=" + m_path; }

    QScopedPointer<QTemporaryDir> m_dir;
    QString m_path;
};

void TestSimulatorStoreFile::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath("device.nvm");
}

void TestSimulatorStoreFile::nextRunStartsFromTheStoredSettings_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QStringList>("firstRun");
    QTest::addColumn<QStringList>("secondRun");
    QTest::addColumn<QStringList>("results");

    QTest::newRow("stored settings come back") << QStringList{} << StoreHalfAmpere
                                               << QStringList{"open:0", "voltage:1"} << QStringList{"1", "3650"};
    QTest::newRow("reset brings back the file's settings")
        << QStringList{} << StoreHalfAmpere << QStringList{"open:0", "current:1:100", "reset", "voltage:1"}
        << QStringList{"1", "0", "0", "3650"};
    QTest::newRow("changes without store are lost")
        << QStringList{} << QStringList{"open:0", "current:1:500", "mode:1:1"}
        << QStringList{"open:0", "voltage:1"} << QStringList{"1", "0"};
    QTest::newRow("a later store of factory settings wins")
        << QStringList{} << StoreHalfAmpere + QStringList{"restore", "store"}
        << QStringList{"open:0", "voltage:1"} << QStringList{"1", "0"};
    QTest::newRow("pulse settings come back")
        << QStringList{} << QStringList{"open:0", "strobe:4:900:7:300/10,600/20,0/0", "mode:4:2", "store"}
        << QStringList{"open:0", "voltage:4"} << QStringList{"1", "3800"};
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
    QCOMPARE(runProbe({"open:0", "voltage:1"}, environment).results, (QStringList{"1", "0"}));
}

void TestSimulatorStoreFile::unusableFileMeansFactorySettings_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing") << "remove" << "cannot open";
    QTest::newRow("empty") << "empty" << "no checksum line";
    QTest::newRow("not a store file") << "garbage" << "no checksum line";
    QTest::newRow("cut short, as by a crash mid-write") << "truncate" << "no checksum line";
    QTest::newRow("a value changed") << "edit" << "checksum does not match";
    QTest::newRow("well formed but a value out of range")
        << "forge" << "device 0 channel 1: NormalCurrentSet 1500 not in 0..1000";
    QTest::newRow("written for another channel count")
        << "layout" << "header or layout differs from 1 devices of 4 channels";
}

void TestSimulatorStoreFile::unusableFileMeansFactorySettings()
{
    QFETCH(QString, damage);
    QFETCH(QString, reason);

    const QStringList firstEnvironment =
        QStringList{storeSetting()} + (damage == "layout" ? QStringList{"KVSIM_CHANNELS=2"} : QStringList{});
    QCOMPARE(runProbe(StoreHalfAmpere, firstEnvironment).results.value(3), "0");
    const QByteArray good = readAll(m_path);
    QVERIFY(good.contains("normal 1000 500"));

    if (damage == "remove")
        QVERIFY(QFile::remove(m_path));
    else if (damage == "empty")
        writeAll(m_path, {});
    else if (damage == "garbage")
        writeAll(m_path, "\x7f" "ELF binary data\n");
    else if (damage == "truncate")
        writeAll(m_path, good.left(good.size() - 20));
    else if (damage == "edit")
        writeAll(m_path, QByteArray(good).replace("normal 1000 500", "normal 1000 600"));
    else if (damage == "forge")
        writeAll(m_path, withChecksum(good.left(good.lastIndexOf("sum ")).replace("normal 1000 500", "normal 1000 1500")));

    const ProbeRun run = runProbe({"open:0", "voltage:1", "reset", "voltage:1"}, {storeSetting(), "KVSIM_TRACE=1"});
    QCOMPARE(run.results, (QStringList{"1", "0", "0", "0"}));
    const QStringList notes = run.traceLines.filter("kvsim: note: store file");
    QCOMPARE(notes.size(), 1);
    QVERIFY2(notes.first().contains(reason), qPrintable(notes.first()));
    QVERIFY(notes.first().endsWith("; factory settings"));
}

// The old file stays whole under its other name (a hard link), so StorePara
// wrote a new file and renamed it into place, and left no temporary behind.
void TestSimulatorStoreFile::storeReplacesTheFileInsteadOfRewritingIt()
{
#if !defined(Q_OS_UNIX)
    QSKIP("hard links are made with POSIX link()");
#else
    runProbe(StoreHalfAmpere, {storeSetting()});
    const QByteArray first = readAll(m_path);
    const QString earlier = m_dir->filePath("earlier.nvm");
    QCOMPARE(::link(QFile::encodeName(m_path).constData(), QFile::encodeName(earlier).constData()), 0);

    QCOMPARE(runProbe({"open:0", "current:1:100", "store"}, {storeSetting()}).results.value(2), "0");

    QCOMPARE(readAll(earlier), first);
    QVERIFY(readAll(m_path).contains("normal 1000 100"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"device.nvm", "earlier.nvm"}));
#endif
}

void TestSimulatorStoreFile::failedStoreKeepsTheEarlierStoredSettings()
{
    const QString unwritable = m_dir->filePath("missing-folder/device.nvm");
    const ProbeRun run = runProbe({"open:0", "current:1:500", "mode:1:1", "store", "current:1:100", "reset",
                                   "voltage:1"},
                                  {"KVSIM_STORE_FILE=" + unwritable, "KVSIM_TRACE=1"});
    QCOMPARE(run.results, (QStringList{"1", "0", "0", "-8", "0", "0", "0"}));
    QCOMPARE(run.traceLines.filter("kvsim: StorePara(handle=1) -> -8 (cannot create \"" + unwritable + ".tmp").size(), 1);
}

QTEST_GUILESS_MAIN(TestSimulatorStoreFile)
#include "tst_simulator_storefile.moc"
