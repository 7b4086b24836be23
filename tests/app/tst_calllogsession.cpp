// The built program with a call log file that cannot be opened or fills:
// refused with exit 2 before the window, or the session ends with exit 3
// and the file keeps what it had. The window probe presses OK once the
// window shows.

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ProgramRun.h"

namespace {

using Run = ProgramRun;

// Offscreen, the probe preloaded, the C locale; the sanitizers' options and
// HOME pass on, as in the start-up tests.
QProcessEnvironment probedEnvironment()
{
    QProcessEnvironment environment = passedOnEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("LD_PRELOAD", LEDPANEL_WINDOW_PROBE);
    return environment;
}

// The program with its file size limit at sizeLimit bytes (0: none).
Run runWithCallLog(const QString &callLog, rlim_t sizeLimit = 0)
{
    std::function<void()> limitFileSize;
    if (sizeLimit != 0)
        limitFileSize = [sizeLimit] {
            rlimit limit = {sizeLimit, sizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        };
    return runProgram(LEDPANEL_PROGRAM, probedEnvironment(), {"--call-log=" + callLog}, limitFileSize);
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestCallLogSession : public QObject
{
    Q_OBJECT

private slots:
    void refusedBeforeTheWindow_data();
    void refusedBeforeTheWindow();
    void aFileThatFillsEndsTheSessionWithExit3();
    void textAReaderHasNotTakenAtTheEndIsSaid();

private:
    QTemporaryDir m_folder;
};

void TestCallLogSession::refusedBeforeTheWindow_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("err");

    QVERIFY(m_folder.isValid());
    const QString fifo = m_folder.filePath("unread.fifo");
    QCOMPARE(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    QTest::newRow("/dev/full") << "/dev/full"
                               << "LedPanel: cannot write the call log to /dev/full: No space left on device\n";
    QTest::newRow("a FIFO that no program reads")
        << fifo
        << "LedPanel: cannot write the call log to " + fifo +
               ": no program reads that FIFO (No such device or address)\n";
}

void TestCallLogSession::refusedBeforeTheWindow()
{
    QFETCH(QString, path);
    QFETCH(QString, err);

    const Run run = runWithCallLog(path);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.err, err);
    QVERIFY2(!run.out.contains("shown: "), qPrintable(run.out));
}

void TestCallLogSession::aFileThatFillsEndsTheSessionWithExit3()
{
    QVERIFY(m_folder.isValid());
    // A first session measures the header; the second has room for it and
    // for a part of OK's call only.
    const QString measured = m_folder.filePath("measured.log");
    const Run first = runWithCallLog(measured);
    QVERIFY2(first.exitStatus == QProcess::NormalExit && first.exitCode == 0, qPrintable(first.err));
    const QByteArray whole = contentOf(measured);
    const qsizetype headerSize = whole.indexOf("\n+") + 1;
    QVERIFY2(headerSize > 0, whole.constData());

    const QString limited = m_folder.filePath("limited.log");
    const Run run = runWithCallLog(limited, static_cast<rlim_t>(headerSize + 20));
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QVERIFY2(run.out.contains("shown: "), qPrintable(run.out + run.err));
    QVERIFY2(run.err.contains(QRegularExpression("^LedPanel: the call log file " + QRegularExpression::escape(limited) +
                                                 " stopped at line \\d+: File too large\n",
                                                 QRegularExpression::MultilineOption)),
             qPrintable(run.err));
    QCOMPARE(run.exitCode, 3);
    const QByteArray kept = contentOf(limited);
    QVERIFY2(kept.startsWith("# LedPanel ") && kept.count('\n') >= 3, kept.constData());
}

// A FIFO whose reader is there but takes nothing, its pipe already full:
// the program's lines wait for room, and what is still waiting when the
// window closes is not dropped in silence: the file is incomplete (exit 3).
void TestCallLogSession::textAReaderHasNotTakenAtTheEndIsSaid()
{
    QVERIFY(m_folder.isValid());
    const QByteArray fifo = QFile::encodeName(m_folder.filePath("full.fifo"));
    QVERIFY(mkfifo(fifo.constData(), 0600) == 0);
    const int reader = open(fifo.constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    const int filler = open(fifo.constData(), O_WRONLY | O_NONBLOCK);
    QVERIFY(filler >= 0);
    const std::string block(4096, 'x');
    while (write(filler, block.data(), block.size()) > 0) {
    }
    close(filler);

    const Run run = runWithCallLog(QFile::decodeName(fifo));
    close(reader);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QVERIFY2(run.err.contains(QRegularExpression("^LedPanel: the call log file .* stopped at line 1: its reader had not "
                                                 "taken the last \\d+ bytes when LedPanel ended\n",
                                                 QRegularExpression::MultilineOption)),
             qPrintable(run.err));
    QCOMPARE(run.exitCode, 3);
}

QTEST_GUILESS_MAIN(TestCallLogSession)
#include "tst_calllogsession.moc"
