// The call log's file on every kind of target: what cannot be opened is
// refused at once, a write that fails stops the file and is said once, a
// reader that pauses gets every line later and never holds the window, and
// a line an earlier run left open is ended before the new header.

#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "CallLog.h"
#include "ProcessSignals.h"
#include "TestSupport.h"

namespace {

enum class Target { FullTmpfs, SizeLimit, ClosedPipe, StoppedReader };

constexpr char Header[] = "# header line\n";
constexpr char EarlierLine[] = "an earlier run's line\n";

QString callPart(const QString &line)
{
    static const QRegularExpression frame(QStringLiteral("^\\+\\d+ ms  (.*)$"));
    const QRegularExpressionMatch match = frame.match(line);
    return match.hasMatch() ? match.captured(1) : QStringLiteral("unframed: ") + line;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

// All a non-blocking read end has now.
QByteArray readAvailable(int fd)
{
    QByteArray received;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return received;
        received.append(buffer, got);
    }
}

QString fdPath(int fd) { return QStringLiteral("/proc/self/fd/%1").arg(fd); }

} // namespace

Q_DECLARE_METATYPE(Target)

class TestCallLogFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void refusedAtOpen_data();
    void refusedAtOpen();
    void aFailedWriteStopsTheFile_data();
    void aFailedWriteStopsTheFile();
    void aStopDuringAClickIsSaidAfterItsHandler();
    void aStopBeforeAHandlersOwnBoxIsSaidAfterIt();
    void aReaderThatPausesGetsEveryLineLater();
    void anEarlierRunsOpenLineIsEnded_data();
    void anEarlierRunsOpenLineIsEnded();

private:
    // Opens the log on the target; what the target has received so far
    // comes from received().
    bool openOn(Target target);
    QByteArray received();
    // Lets the file grow by room bytes past its size now; restoreSizeLimit()
    // gives the test process its own limit back.
    bool limitGrowthTo(qint64 room);
    void restoreSizeLimit();

    Target m_target = Target::SizeLimit;
    QTemporaryDir m_folder;
    QString m_path;
    QString m_mount;
    int m_readEnd = -1;
    QByteArray m_receivedSoFar;
    bool m_limited = false;
    rlimit m_sizeLimit = {};
};

void TestCallLogFile::initTestCase()
{
    // As the program does first: SIGPIPE and SIGXFSZ become EPIPE and EFBIG.
    kvusb::installProcessSignals();
    QVERIFY(m_folder.isValid());
}

void TestCallLogFile::init()
{
    resetProgramState();
    CallLog::instance().clear();
    CallLog::instance().setHeader({QStringLiteral("header line")});
    m_path.clear();
    m_receivedSoFar.clear();
}

void TestCallLogFile::cleanup()
{
    CallLog::instance().stopAppendingToFile();
    CallLog::instance().takeFileFailure();
    restoreSizeLimit();
    if (m_readEnd >= 0)
        ::close(m_readEnd);
    m_readEnd = -1;
    if (!m_mount.isEmpty())
        umount2(m_mount.toLocal8Bit().constData(), MNT_DETACH);
    m_mount.clear();
    verifyNoWindowLeftOpen();
}

bool TestCallLogFile::limitGrowthTo(qint64 room)
{
    getrlimit(RLIMIT_FSIZE, &m_sizeLimit);
    rlimit limited = m_sizeLimit;
    limited.rlim_cur = static_cast<rlim_t>(QFileInfo(m_path).size() + room);
    m_limited = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    return m_limited;
}

void TestCallLogFile::restoreSizeLimit()
{
    if (m_limited)
        setrlimit(RLIMIT_FSIZE, &m_sizeLimit);
    m_limited = false;
}

bool TestCallLogFile::openOn(Target target)
{
    QString reason;
    m_target = target;
    switch (target) {
    case Target::FullTmpfs: {
        m_mount = m_folder.filePath(QStringLiteral("tmpfs"));
        QDir().mkpath(m_mount);
        // One page: the file can hold 4096 bytes and no more.
        if (mount("none", m_mount.toLocal8Bit().constData(), "tmpfs", 0, "size=4k") != 0) {
            m_mount.clear();
            return false;
        }
        m_path = m_mount + QStringLiteral("/calls.log");
        writeFile(m_path, EarlierLine);
        return CallLog::instance().appendToFile(m_path.toStdString(), &reason);
    }
    case Target::SizeLimit: {
        m_path = m_folder.filePath(QStringLiteral("limited.log"));
        QFile::remove(m_path);
        writeFile(m_path, EarlierLine);
        return CallLog::instance().appendToFile(m_path.toStdString(), &reason) && limitGrowthTo(1000);
    }
    case Target::ClosedPipe:
    case Target::StoppedReader: {
        int ends[2];
        if (target == Target::ClosedPipe) {
            if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
                return false;
            m_path = fdPath(ends[1]);
        } else {
            m_path = m_folder.filePath(QStringLiteral("stopped.fifo"));
            QFile::remove(m_path);
            if (mkfifo(m_path.toLocal8Bit().constData(), 0600) != 0)
                return false;
            ends[0] = ::open(m_path.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ends[1] = -1;
        }
        m_readEnd = ends[0];
        const bool opened = CallLog::instance().appendToFile(m_path.toStdString(), &reason);
        // The log has a file description of its own; this one is not needed.
        if (ends[1] >= 0)
            ::close(ends[1]);
        if (target == Target::ClosedPipe) {
            m_receivedSoFar = readAvailable(m_readEnd);
            ::close(m_readEnd);
            m_readEnd = -1;
        }
        return opened;
    }
    }
    return false;
}

QByteArray TestCallLogFile::received()
{
    switch (m_target) {
    case Target::FullTmpfs:
    case Target::SizeLimit:
        return contentOf(m_path);
    case Target::ClosedPipe:
        return m_receivedSoFar;
    case Target::StoppedReader:
        m_receivedSoFar += readAvailable(m_readEnd);
        return m_receivedSoFar;
    }
    return {};
}

void TestCallLogFile::refusedAtOpen_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");

    const QString fifo = m_folder.filePath(QStringLiteral("unread.fifo"));
    QFile::remove(fifo);
    QCOMPARE(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    QTest::newRow("a folder that does not exist")
        << m_folder.filePath(QStringLiteral("no/such/folder/calls.log")) << "No such file or directory";
    QTest::newRow("a FIFO that no program reads") << fifo << "no program reads that FIFO (No such device or address)";
    QTest::newRow("/dev/full, where the header cannot be written") << "/dev/full" << "No space left on device";
}

void TestCallLogFile::refusedAtOpen()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);

    QString said;
    QVERIFY(!CallLog::instance().appendToFile(path.toStdString(), &said));
    QCOMPARE(said, reason);
    QVERIFY(!CallLog::instance().fileIncomplete());
    // Nothing of the refused file is left open to write to.
    CallLog::instance().addLine(QStringLiteral("after"));
    QCOMPARE(CallLog::instance().lines().size(), std::size_t(1));
}

void TestCallLogFile::aFailedWriteStopsTheFile_data()
{
    QTest::addColumn<Target>("target");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("box");

    QTest::newRow("a tmpfs that fills") << Target::FullTmpfs << "No space left on device" << true;
    QTest::newRow("the file size limit") << Target::SizeLimit << "File too large" << true;
    // The reader left: an end the user chose, said in the window only.
    QTest::newRow("a pipe whose reader left") << Target::ClosedPipe << "Broken pipe" << false;
    QTest::newRow("a FIFO whose reader stopped reading")
        << Target::StoppedReader << "its reader took nothing while 1024 KiB waited" << true;
}

void TestCallLogFile::aFailedWriteStopsTheFile()
{
    QFETCH(Target, target);
    QFETCH(QString, reason);
    QFETCH(bool, box);

    if (!openOn(target)) {
        if (target == Target::FullTmpfs && !m_path.isEmpty())
            QFAIL("the tmpfs was mounted, but the log could not be opened there");
        if (target == Target::FullTmpfs)
            QSKIP("no permission to mount a tmpfs here");
        QFAIL("the target could not be set up");
    }
    // The open form says a stop outside its handlers from the event loop.
    TForm1 form;
    QVERIFY(showActive(form));
    std::unique_ptr<ModalBoxCloser> closer(box ? new ModalBoxCloser : nullptr);
    CallLog &log = CallLog::instance();
    const QString filler(100, QLatin1Char('x'));
    int written = 0;
    while (!log.fileIncomplete() && written < 100000) {
        log.addLine(filler);
        ++written;
    }
    restoreSizeLimit();
    QVERIFY(log.fileIncomplete());

    // Every entry stays in the window, with the note before the one that
    // could not be written.
    QCOMPARE(log.lines().size(), std::size_t(written) + 1);
    const QByteArray got = received();
    const QByteArray expectedStart = target == Target::ClosedPipe || target == Target::StoppedReader
                                         ? QByteArray(Header)
                                         : QByteArray(EarlierLine) + Header;
    QVERIFY2(got.startsWith(expectedStart), got.left(200).constData());
    // N counts this run's lines: the header's and the whole entries the target has.
    const auto line = got.count('\n') - QByteArray(expectedStart).count('\n') + 2;
    const QString note = QStringLiteral("the call log file %1 stopped at line %2: %3").arg(m_path).arg(line).arg(reason);
    QCOMPARE(callPart(log.lines()[log.lines().size() - 2]), note);

    // Nothing more reaches the target, and what it has stays.
    log.addLine(QStringLiteral("after the stop"));
    QCOMPARE(received(), got);
    if (box) {
        QTRY_VERIFY(closer->box().seen);
        QCOMPARE(closer->box().text, QStringLiteral("The call log file %1 stopped at line %2: %3. The log window keeps "
                                                    "every entry; its Save... writes them to another file.")
                                         .arg(m_path)
                                         .arg(line)
                                         .arg(reason));
    } else {
        QCoreApplication::processEvents();
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(log.takeFileFailure().isEmpty());
    }
    form.close();
}

void TestCallLogFile::aStopDuringAClickIsSaidAfterItsHandler()
{
    m_path = m_folder.filePath(QStringLiteral("click.log"));
    QFile::remove(m_path);
    QString reason;
    QVERIFY(CallLog::instance().appendToFile(m_path.toStdString(), &reason));
    // Room for a few bytes of the call's line, not for all of it.
    QVERIFY(limitGrowthTo(5));

    FakeDriver::setResult(QStringLiteral("KVUSB_LEDDriverInitDevices"), 3);
    TForm1 form;
    QVERIFY(showActive(form));
    QString fieldWhileBoxOpen = QStringLiteral("(no box)");
    ModalBoxCloser closer([&](QMessageBox &) { fieldWhileBoxOpen = form.InitDeviceEdit->text(); });
    click(form.InitButton);
    restoreSizeLimit();
    QTRY_VERIFY(closer.box().seen);
    // The handler had ended, its result shown, when the box opened.
    QCOMPARE(fieldWhileBoxOpen, QStringLiteral("3"));
    QVERIFY(closer.box().text.startsWith(
        QStringLiteral("The call log file %1 stopped at line 2: File too large.").arg(m_path)));
    // The window has the note, said when the call's line could not be
    // written, and the call's whole entry.
    const std::deque<QString> &lines = CallLog::instance().lines();
    QCOMPARE(lines.size(), std::size_t(2));
    QCOMPARE(callPart(lines[0]),
             QStringLiteral("the call log file %1 stopped at line 2: File too large").arg(m_path));
    QVERIFY2(callPart(lines[1]).startsWith(QStringLiteral("InitDevices() -> 3  [")), qPrintable(lines[1]));
    QVERIFY(contentOf(m_path).startsWith(Header));
    form.close();
}

// The line that says a field stopped the handler fills the file; the
// handler's own box comes first, then the file's.
void TestCallLogFile::aStopBeforeAHandlersOwnBoxIsSaidAfterIt()
{
    m_path = m_folder.filePath(QStringLiteral("field.log"));
    QFile::remove(m_path);
    QString reason;
    QVERIFY(CallLog::instance().appendToFile(m_path.toStdString(), &reason));
    QVERIFY(limitGrowthTo(5));

    TForm1 form;
    QVERIFY(showActive(form));
    form.CurrentChannelEdit->setText(QStringLiteral("bad"));
    // Two closers, either of which may take either box.
    ModalBoxCloser first;
    ModalBoxCloser second;
    click(form.SetModeButton);
    restoreSizeLimit();
    QTRY_VERIFY(first.box().seen && second.box().seen);
    const QStringList texts{first.box().text, second.box().text};
    QVERIFY2(texts.contains(QStringLiteral("'bad' is not a valid integer value.")), qPrintable(texts.join('|')));
    QVERIFY2(texts.filter(QStringLiteral("stopped at line 2: File too large.")).size() == 1,
             qPrintable(texts.join('|')));
    form.close();
}

void TestCallLogFile::aReaderThatPausesGetsEveryLineLater()
{
    QVERIFY(openOn(Target::StoppedReader));
    QVERIFY(m_readEnd >= 0);
    CallLog &log = CallLog::instance();
    // More than the pipe holds, less than the log keeps waiting.
    const QString filler(1000, QLatin1Char('y'));
    QByteArray expected = Header;
    for (int i = 0; i < 300; ++i) {
        log.addLine(filler);
        expected += log.lines().back().toUtf8() + '\n';
    }
    QVERIFY(!log.fileIncomplete());
    QTRY_COMPARE(received().size(), expected.size());
    QCOMPARE(received(), expected);
    QVERIFY(!log.fileIncomplete());
}

void TestCallLogFile::anEarlierRunsOpenLineIsEnded_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("no file") << QByteArray() << QByteArray(Header);
    QTest::newRow("an empty file") << QByteArray("") << QByteArray(Header);
    QTest::newRow("whole lines") << QByteArray(EarlierLine) << QByteArray(EarlierLine) + Header;
    QTest::newRow("a call's line left open by a crash")
        << QByteArray("# h\n+21 ms  StorePara(handle=0)")
        << QByteArray("# h\n+21 ms  StorePara(handle=0) \xe2\x80\xa6 (no answer: the program ended)\n") + Header;
}

void TestCallLogFile::anEarlierRunsOpenLineIsEnded()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);

    m_path = m_folder.filePath(QStringLiteral("earlier.log"));
    QFile::remove(m_path);
    if (!before.isNull())
        writeFile(m_path, before);
    QString reason;
    QVERIFY(CallLog::instance().appendToFile(m_path.toStdString(), &reason));
    QCOMPARE(contentOf(m_path), after);
}

QTEST_MAIN(TestCallLogFile)
#include "tst_calllogfile.moc"
