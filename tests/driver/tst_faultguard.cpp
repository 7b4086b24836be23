// The Linux fault guard in this process: the C stand-in loaded as the
// program loads its driver library, each of its faults made through
// kvusb::call. The call comes back with the fault, the library's code after
// the fault never runs, the next call works, and a fault outside a call
// goes to the handler that was there before. Run with -nocrashhandler, so
// that QtTest leaves the fault signals to the guard.

#include <QtTest>

#include <dlfcn.h>

#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "DriverCall.h"
#include "FaultGuardText.h"
#include "ProcessSignals.h"

class TestFaultGuard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void faultComesBackFromTheCall_data();
    void faultComesBackFromTheCall();
    void breakpointIsReportedAtItsOwnAddress();
    void repeatedStackOverflowsAreEachCaught();
    void faultInTheCLibraryIsOutsideTheLibrary();
    void faultOutsideACallGoesToThePreviousHandler(); // last: it gives SIGILL back for good
};

namespace {

using ChannelsFunction = std::int32_t (*)(std::int32_t);

ChannelsFunction deviceChannels = nullptr;
sigjmp_buf previousHandlerJump;
volatile std::sig_atomic_t previousHandlerSaw = 0;

// Stands for a sanitizer's handler: it sees the fault and jumps out of it.
void previousHandler(int signalNumber, siginfo_t *, void *)
{
    previousHandlerSaw = signalNumber;
    siglongjmp(previousHandlerJump, 1);
}

kvusb::CallReport channelsCallWithFault(const char *kind)
{
    qputenv("KVUSB_STANDIN_FAULT", QByteArray("DeviceChannels:") + kind);
    const kvusb::CallReport report = kvusb::call(deviceChannels, 4711);
    qunsetenv("KVUSB_STANDIN_FAULT");
    return report;
}

bool inTheStandIn(const char *path) { return path != nullptr && std::strstr(path, "Korvane_LEDDriver_SDK") != nullptr; }

} // namespace

void TestFaultGuard::initTestCase()
{
    struct sigaction action{};
    action.sa_sigaction = &previousHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    QCOMPARE(sigaction(SIGILL, &action, nullptr), 0);
    kvusb::installProcessSignals();

    void *library = dlopen(LEDPANEL_STANDIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(library != nullptr, dlerror());
    deviceChannels = reinterpret_cast<ChannelsFunction>(dlsym(library, "KVUSB_LEDDriverDeviceChannels"));
    QVERIFY(deviceChannels != nullptr);
    QCOMPARE(kvusb::call(deviceChannels, 4711).result, 12);
}

void TestFaultGuard::faultComesBackFromTheCall_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("stackOverflow");

    QTest::newRow("null read") << QByteArray("null-read") << SIGSEGV << false;
    QTest::newRow("write to read-only data") << QByteArray("write-readonly") << SIGSEGV << false;
    QTest::newRow("call through a null pointer") << QByteArray("execute-null") << SIGSEGV << false;
    QTest::newRow("non-canonical address") << QByteArray("noncanonical") << SIGSEGV << false;
    QTest::newRow("hlt") << QByteArray("hlt") << SIGSEGV << false;
    QTest::newRow("division by zero") << QByteArray("divide") << SIGFPE << false;
    QTest::newRow("ud2") << QByteArray("ud2") << SIGILL << false;
    QTest::newRow("int3") << QByteArray("int3") << SIGTRAP << false;
    QTest::newRow("stack overflow") << QByteArray("stack-overflow") << SIGSEGV << true;
}

// The fault is the library's own (a call through a null pointer by the
// caller's return address), and the call after it answers.
void TestFaultGuard::faultComesBackFromTheCall()
{
    QFETCH(QByteArray, kind);
    QFETCH(int, signalNumber);
    QFETCH(bool, stackOverflow);

    const kvusb::CallReport report = channelsCallWithFault(kind.constData());
    QVERIFY(report.faulted());
    QCOMPARE(report.linuxFault.signalNumber, signalNumber);
    QCOMPARE(report.linuxFault.stackOverflow, stackOverflow);
    QVERIFY2(!report.linuxFault.outsideLibrary, kvusb::faultText(report.linuxFault, kvusb::FaultTextFor::Log).c_str());
    QVERIFY(inTheStandIn(report.linuxFault.libraryPath));
    if (kind != "execute-null")
        QVERIFY(inTheStandIn(report.linuxFault.modulePath));
    QCOMPARE(kvusb::call(deviceChannels, 4711).result, 12);
}

void TestFaultGuard::breakpointIsReportedAtItsOwnAddress()
{
    const kvusb::CallReport report = channelsCallWithFault("int3");
    QCOMPARE(report.linuxFault.signalNumber, SIGTRAP);
    const auto *instruction = reinterpret_cast<const unsigned char *>(kvusb::reportedFaultAddress(report.linuxFault));
    QCOMPARE(int(*instruction), 0xCC);
}

// The alternate stack and the signal mask are as before after each jump.
void TestFaultGuard::repeatedStackOverflowsAreEachCaught()
{
    for (int i = 0; i < 5; ++i)
        QVERIFY(channelsCallWithFault("stack-overflow").linuxFault.stackOverflow);
    sigset_t blocked;
    QCOMPARE(sigprocmask(SIG_BLOCK, nullptr, &blocked), 0);
    for (int signalNumber : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP})
        QVERIFY(!sigismember(&blocked, signalNumber));
    QCOMPARE(kvusb::call(deviceChannels, 4711).result, 12);
}

void TestFaultGuard::faultInTheCLibraryIsOutsideTheLibrary()
{
    const kvusb::CallReport report = channelsCallWithFault("libc-read");
    QCOMPARE(report.linuxFault.signalNumber, SIGSEGV);
    QVERIFY(report.linuxFault.outsideLibrary);
    QVERIFY(report.linuxFault.modulePath != nullptr);
    QVERIFY2(std::strstr(report.linuxFault.modulePath, "libc.so") != nullptr, report.linuxFault.modulePath);
}

void TestFaultGuard::faultOutsideACallGoesToThePreviousHandler()
{
    if (sigsetjmp(previousHandlerJump, 1) == 0)
        __asm__ __volatile__("ud2");
    QCOMPARE(int(previousHandlerSaw), SIGILL);
}

QTEST_APPLESS_MAIN(TestFaultGuard)
#include "tst_faultguard.moc"
