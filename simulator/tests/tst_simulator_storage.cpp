// The store file's writing and size limit, on the functions themselves:
// what the system's write() hardly ever does (write less, be interrupted,
// write nothing) is given by a fake here.

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

#include "Storage.h"

using namespace kvsim;

namespace {

// Answers each write with the next of "answers": a count to write at most,
// 0 for a write of nothing, or -errno for a failure; then writes everything.
struct FakeWrite
{
    QList<long> answers;
    std::string written;
    int calls = 0;

    long operator()(const char *data, std::size_t size)
    {
        ++calls;
        const long answer = answers.isEmpty() ? long(size) : answers.takeFirst();
        if (answer < 0) {
            errno = int(-answer);
            return -1;
        }
        const std::size_t count = std::min(size, std::size_t(answer));
        written.append(data, count);
        return long(count);
    }
};

// Every value at its widest: 8 devices of 16 channels, both profiles of 127
// steps of the largest current and duration.
AllSettings widestSettings()
{
    PulseSettings pulse{PulseCurrentLimit, RepeatCountLimit, std::vector<TProfileStep>(127, {PulseCurrentLimit, StepDurationLimit})};
    ChannelSettings channel{ModeTrigger, NormalCurrentLimit, NormalCurrentLimit, pulse, pulse};
    channel.trigger.option = 1;
    return AllSettings(8, DeviceSettings(16, channel));
}

}

class TestSimulatorStorage : public QObject
{
    Q_OBJECT

private slots:
    void writeAllWritesEverythingOrSaysWhy_data();
    void writeAllWritesEverythingOrSaysWhy();
    void largestValidImageIsWithinTheSizeLimit();
    void readStoreFileTakesUpToTheSizeLimit_data();
    void readStoreFileTakesUpToTheSizeLimit();
};

void TestSimulatorStorage::writeAllWritesEverythingOrSaysWhy_data()
{
    QTest::addColumn<QList<long>>("answers");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("why");

    QTest::newRow("all at once") << QList<long>{} << true << QString();
    QTest::newRow("short writes are continued") << QList<long>{3, 1, 5} << true << QString();
    QTest::newRow("an interrupted write is tried again") << QList<long>{-EINTR, 2} << true << QString();
    QTest::newRow("a write of nothing is an error") << QList<long>{4, 0} << false << "no byte written";
    QTest::newRow("a failed write is an error") << QList<long>{-ENOSPC} << false << QString(std::strerror(ENOSPC));
}

void TestSimulatorStorage::writeAllWritesEverythingOrSaysWhy()
{
    QFETCH(QList<long>, answers);
    QFETCH(bool, written);
    QFETCH(QString, why);

    const std::string content = "kvsim-nvm 1\ndevices 1\n";
    FakeWrite fake{answers, {}, 0};
    std::string problem;
    QCOMPARE(writeAll(content, std::ref(fake), problem), written);
    QCOMPARE(QString::fromStdString(problem), why);
    if (written)
        QCOMPARE(fake.written, content);
    else
        QVERIFY(fake.answers.isEmpty());  // it stopped at the failing write
}

void TestSimulatorStorage::largestValidImageIsWithinTheSizeLimit()
{
    const AllSettings widest = widestSettings();
    const std::string image = encodeStored(widest);
    QVERIFY2(static_cast<long long>(image.size()) <= MaxStoreFileSize, qPrintable(QString::number(image.size())));
    std::string why;
    const std::optional<AllSettings> decoded = decodeStored(image, 8, 16, why);
    QVERIFY2(decoded.has_value(), why.c_str());
    QCOMPARE(decoded->back().back().strobe.steps.size(), std::size_t(127));
}

void TestSimulatorStorage::readStoreFileTakesUpToTheSizeLimit_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("why");

    QTest::newRow("one byte under the limit") << qint64(MaxStoreFileSize - 1) << QString();
    QTest::newRow("at the limit") << qint64(MaxStoreFileSize) << QString();
    QTest::newRow("one byte over the limit")
        << qint64(MaxStoreFileSize + 1) << QString("has 1048577 bytes, over the 1048576 a store file can have");
}

// The limit is the largest size read, not the first refused.
void TestSimulatorStorage::readStoreFileTakesUpToTheSizeLimit()
{
    QFETCH(qint64, size);
    QFETCH(QString, why);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("device.nvm");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(QByteArray(size, 'x')), size);
    file.close();

    std::string content;
    std::string problem;
    const bool read = readStoreFile(QFile::encodeName(path).toStdString(), content, problem);

    QCOMPARE(read, why.isEmpty());
    QCOMPARE(qint64(content.size()), why.isEmpty() ? size : qint64(0));
    QVERIFY2(QString::fromStdString(problem).endsWith(why), problem.c_str());
}

QTEST_GUILESS_MAIN(TestSimulatorStorage)
#include "tst_simulator_storage.moc"
