// The simulator library through its C API, in this process with the default
// environment: one device of four channels, serial KV-SIM-0001.

#include <QtTest>

#include <climits>
#include <cstring>
#include <functional>

#include "Dllinterface.h"
#include "ProgramDefaults.h"

namespace {

// Results the tests expect for refused calls. Success is 0, or a value of 0 or more from calls
// that return one, such as GetLoadVoltage; a failed OpenDevice gives -1, which is none of these.
constexpr std::int32_t BadHandle = -2;
constexpr std::int32_t BadChannel = -3;
constexpr std::int32_t NullPointer = -4;
constexpr std::int32_t BadArgument = -5;
constexpr std::int32_t OutOfRange = -6;
constexpr std::int32_t Unterminated = -7;

// "C/D,C/D,..." into a profile, nothing added; "fill:C/D" repeats one step
// over all 128 steps. False when the text holds more steps than a profile.
[[nodiscard]] bool fillProfile(TProfileStep *profile, const QString &steps)
{
    // "fill:40/10" puts 40/10 into all 128 steps, which leaves no room for a 0/0 step; this is how
    // a test gets an unterminated profile.
    if (steps.startsWith("fill:")) {
        const QStringList pair = steps.mid(5).split('/');
        for (int i = 0; i < ProfileStepCount; ++i)
            profile[i] = {pair[0].toInt(), pair[1].toInt()};
        return true;
    }
    const QStringList list = steps.split(',', Qt::SkipEmptyParts);
    // Checked before the first write, so a list that is too long leaves the profile as it was.
    if (list.size() > ProfileStepCount)
        return false;
    // Steps beyond the list keep their old content, so the caller has to clear the profile first
    // if it needs zeros there. An empty text writes nothing and still succeeds.
    for (int i = 0; i < list.size(); ++i) {
        const QStringList pair = list[i].split('/');
        profile[i] = {pair[0].toInt(), pair[1].toInt()};
    }
    return true;
}

// A macro, because QVERIFY2 returns from the function it stands in: used directly in a test, a bad
// step list ends that test. Within a helper function it would only leave the helper.
#define FILL_PROFILE(profile, steps) \
    QVERIFY2(fillProfile(profile, steps), "more steps than the 128 of a profile")

// Joins without a terminator: repeatedSteps("40/10", 3) gives "40/10,40/10,40/10", and the caller
// appends ",0/0" where the profile has to end.
QString repeatedSteps(const QString &step, int count)
{
    QStringList steps;
    for (int i = 0; i < count; ++i)
        steps << step;
    return steps.join(',');
}

// Every field -1: any read outside a call's own section would be rejected.
TChannelParams poisonedRecord()
{
    TChannelParams record;
    std::memset(&record, 0xff, sizeof record);
    return record;
}

// The load voltage expected at a current: 2900 mV plus 1.5 mV per mA, so 100 mA gives 3050 and 500
// mA gives 3650. Without current it is 0, not 2900. Multiplying before dividing keeps the half: 5
// mA adds 7 mV, not 5.
std::int32_t voltageOf(std::int32_t current_mA)
{
    return current_mA > 0 ? 2900 + current_mA * 3 / 2 : 0;
}

using HandleCall = std::function<std::int32_t(std::int32_t handle)>;
using ChannelCall = std::function<std::int32_t(std::int32_t handle, std::int32_t channel)>;
using RecordCall = std::int32_t(KVUSB_CALL *)(std::int32_t handle, std::int32_t channel, const TChannelParams *params);
using SectionFill = std::function<void(TChannelParams &record)>;

// At namespace scope, so that the lambdas in the call tables can pass its address without
// capturing anything.
const TChannelParams Defaults = programDefaults();

// The calls that take a handle, reduced to that one argument. Their other arguments are valid, so
// a bad handle is the only reason they can be refused.
const QList<QPair<const char *, HandleCall>> &handleCalls()
{
    // Static, so that the lambda can use it without a capture; its size has to match the 32 passed
    // to SerialNumber.
    static char buffer[32];
    static const QList<QPair<const char *, HandleCall>> calls = {
        {"CloseDevice", KVUSB_LEDDriverCloseDevice},
        {"SerialNumber", [](std::int32_t h) { return KVUSB_LEDDriverSerialNumber(h, buffer, 32); }},
        {"DeviceChannels", KVUSB_LEDDriverDeviceChannels},
        {"DeviceModuleType", KVUSB_LEDDriverDeviceModuleType},
        {"SetMode", [](std::int32_t h) { return KVUSB_LEDDriverSetMode(h, 1, 1); }},
        {"SetNormalPara", [](std::int32_t h) { return KVUSB_LEDDriverSetNormalPara(h, 1, &Defaults); }},
        {"SetNormalCurrent", [](std::int32_t h) { return KVUSB_LEDDriverSetNormalCurrent(h, 1, 10); }},
        {"SetStrobePara", [](std::int32_t h) { return KVUSB_LEDDriverSetStrobePara(h, 1, &Defaults); }},
        {"SetTriggerPara", [](std::int32_t h) { return KVUSB_LEDDriverSetTriggerPara(h, 1, &Defaults); }},
        {"ResetDevice", KVUSB_LEDDriverResetDevice},
        {"StorePara", KVUSB_LEDDriverStorePara},
        {"RestoreDefault", KVUSB_LEDDriverRestoreDefault},
        {"GetLoadVoltage", [](std::int32_t h) { return KVUSB_LEDDriverGetLoadVoltage(h, 1); }},
    };
    return calls;
}

// The calls that take a channel, again with valid values for the rest, so that the result depends
// on the handle and channel alone.
const QList<QPair<const char *, ChannelCall>> &channelCalls()
{
    static const QList<QPair<const char *, ChannelCall>> calls = {
        {"SetMode", [](std::int32_t h, std::int32_t c) { return KVUSB_LEDDriverSetMode(h, c, 1); }},
        {"SetNormalPara", [](std::int32_t h, std::int32_t c) { return KVUSB_LEDDriverSetNormalPara(h, c, &Defaults); }},
        {"SetNormalCurrent", [](std::int32_t h, std::int32_t c) { return KVUSB_LEDDriverSetNormalCurrent(h, c, 10); }},
        {"SetStrobePara", [](std::int32_t h, std::int32_t c) { return KVUSB_LEDDriverSetStrobePara(h, c, &Defaults); }},
        {"SetTriggerPara", [](std::int32_t h, std::int32_t c) { return KVUSB_LEDDriverSetTriggerPara(h, c, &Defaults); }},
        {"GetLoadVoltage", KVUSB_LEDDriverGetLoadVoltage},
    };
    return calls;
}

}

// Makes the function types usable as columns: addColumn and QFETCH need them known to Qt's
// meta-type system. The macro specialises a Qt template, so it has to stay outside the unnamed
// namespace.
Q_DECLARE_METATYPE(HandleCall)
Q_DECLARE_METATYPE(ChannelCall)
Q_DECLARE_METATYPE(RecordCall)
Q_DECLARE_METATYPE(SectionFill)

class TestSimulatorApi : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls these three by name: initTestCase once before all tests, init and cleanup
    // around each test and, for a test with a table, around each of its rows.
    void initTestCase();
    void init();
    void cleanup();

    void initDevicesCountsTheAttachedDevice();
    // A slot ending in _data fills the table for the test of the same name, which then runs once
    // per row and reads the row with QFETCH. Column names and types must agree between the two.
    void openDevice_data();
    void openDevice();
    void reopeningGivesAnotherValidHandle();
    void everyCallChecksItsHandle_data();
    void everyCallChecksItsHandle();
    void everyChannelCallChecksItsChannel_data();
    void everyChannelCallChecksItsChannel();
    void recordCallsRejectANullRecord_data();
    void recordCallsRejectANullRecord();
    void serialNumber_data();
    void serialNumber();
    void setMode_data();
    void setMode();
    void normalSection_data();
    void normalSection();
    void setNormalCurrent_data();
    void setNormalCurrent();
    void pulseSection_data();
    void pulseSection();
    void recordCallsReadOnlyTheirOwnSection_data();
    void recordCallsReadOnlyTheirOwnSection();
    void loadVoltage_data();
    void loadVoltage();
    void storeResetRestore_data();
    void storeResetRestore();

private:
    // Opened by init and closed by cleanup. A test that closes it has to put a new handle here, as
    // storeResetRestore does.
    std::int32_t m_handle = 0;
};

void TestSimulatorApi::initTestCase()
{
    // The library reads its environment once, at its first call: clear it
    // before that so the defaults apply whatever the shell has set.
    for (const char *name : {"KVSIM_DEVICES", "KVSIM_CHANNELS", "KVSIM_MODULE_TYPE", "KVSIM_SERIAL",
                             "KVSIM_DELAY_MS", "KVSIM_TRACE", "KVSIM_STORE_FILE", "KVSIM_REAL_LIBRARY"})
        qunsetenv(name);
}

// Each test starts from factory settings, live and stored.
void TestSimulatorApi::init()
{
    m_handle = KVUSB_LEDDriverOpenDevice(0);
    QVERIFY(m_handle > 0);
    // Restore first, then store: restoring changes only the live settings, and storing copies
    // those. The other way round, the previous test's settings would stay stored and come back at
    // the next reset.
    QCOMPARE(KVUSB_LEDDriverRestoreDefault(m_handle), 0);
    QCOMPARE(KVUSB_LEDDriverStorePara(m_handle), 0);
}

void TestSimulatorApi::cleanup()
{
    // Uses the handle m_handle holds now, which may not be the one init opened if the test
    // reopened the device.
    KVUSB_LEDDriverCloseDevice(m_handle);
}

void TestSimulatorApi::initDevicesCountsTheAttachedDevice()
{
    // Called while init's handle is open; the next two checks also show that the handle still
    // works afterwards.
    QCOMPARE(KVUSB_LEDDriverInitDevices(), 1);
    QCOMPARE(KVUSB_LEDDriverDeviceChannels(m_handle), 4);
    QCOMPARE(KVUSB_LEDDriverDeviceModuleType(m_handle), 0);
}

void TestSimulatorApi::openDevice_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("opens");

    QTest::newRow("the attached device") << 0 << true;
    QTest::newRow("index past the last device") << 1 << false;
    QTest::newRow("negative index") << -1 << false;
    // The two extreme values would expose a range check that overflows, such as one comparing
    // index + 1 with the device count.
    QTest::newRow("largest index") << INT_MAX << false;
    QTest::newRow("smallest index") << INT_MIN << false;
}

void TestSimulatorApi::openDevice()
{
    QFETCH(int, index);
    QFETCH(bool, opens);

    // A second handle beside the one init opened, so this test closes it itself.
    const std::int32_t handle = KVUSB_LEDDriverOpenDevice(index);
    if (opens) {
        QVERIFY(handle > 0);
        QCOMPARE(KVUSB_LEDDriverDeviceChannels(handle), 4);
        QCOMPARE(KVUSB_LEDDriverCloseDevice(handle), 0);
    } else {
        QCOMPARE(handle, -1);
    }
}

void TestSimulatorApi::reopeningGivesAnotherValidHandle()
{
    // The device is already open through m_handle, so this opens the same device twice.
    const std::int32_t second = KVUSB_LEDDriverOpenDevice(0);
    QVERIFY(second > 0);
    QVERIFY(second != m_handle);
    QCOMPARE(KVUSB_LEDDriverDeviceChannels(second), 4);

    // Closing ends this handle alone: its later use and a second close are both refused, while the
    // first handle goes on working.
    QCOMPARE(KVUSB_LEDDriverCloseDevice(second), 0);
    QCOMPARE(KVUSB_LEDDriverDeviceChannels(second), BadHandle);
    QCOMPARE(KVUSB_LEDDriverCloseDevice(second), BadHandle);
    QCOMPARE(KVUSB_LEDDriverDeviceChannels(m_handle), 4);
}

void TestSimulatorApi::everyCallChecksItsHandle_data()
{
    QTest::addColumn<HandleCall>("call");
    QTest::addColumn<QString>("handleKind");

    // 13 calls with 4 kinds of handle give 52 rows. The handle itself is worked out in the test,
    // since m_handle is not known while the table is filled.
    for (const auto &[name, call] : handleCalls()) {
        for (const char *kind : {"zero, as before opening", "never issued", "closed", "negative"})
            QTest::addRow("%s, handle %s", name, kind) << call << QString(kind);
    }
}

void TestSimulatorApi::everyCallChecksItsHandle()
{
    QFETCH(HandleCall, call);
    QFETCH(QString, handleKind);

    // Stays 0 for the kind "zero, as before opening", which has no branch below.
    std::int32_t handle = 0;
    if (handleKind == "never issued")
        handle = m_handle + 1000;
    else if (handleKind == "negative")
        handle = -m_handle;
    else if (handleKind == "closed") {
        // This number was valid a moment ago, and the device is still open through m_handle, so
        // only the closed handle can be the cause of the refusal.
        handle = KVUSB_LEDDriverOpenDevice(0);
        QCOMPARE(KVUSB_LEDDriverCloseDevice(handle), 0);
    }
    QCOMPARE(call(handle), BadHandle);
}

void TestSimulatorApi::everyChannelCallChecksItsChannel_data()
{
    QTest::addColumn<ChannelCall>("call");
    QTest::addColumn<int>("channel");
    QTest::addColumn<bool>("valid");

    // Both ends of 1..4, their outer neighbours 0 and 5, a negative number and the extremes of
    // int. Channels count from 1, unlike device indexes, which count from 0.
    const QList<QPair<const char *, int>> channels = {
        {"first, 1", 1}, {"last, 4", 4}, {"zero", 0}, {"one past the last", 5},
        {"negative", -1}, {"smallest", INT_MIN}, {"largest", INT_MAX}};
    for (const auto &[name, call] : channelCalls()) {
        for (const auto &channel : channels)
            QTest::addRow("%s, channel %s", name, channel.first)
                << call << channel.second << (channel.second == 1 || channel.second == 4);
    }
}

void TestSimulatorApi::everyChannelCallChecksItsChannel()
{
    QFETCH(ChannelCall, call);
    QFETCH(int, channel);
    QFETCH(bool, valid);

    // Valid channels are checked for 0 or more, not for 0 exactly, because GetLoadVoltage returns
    // millivolts where the setters return 0.
    const std::int32_t result = call(m_handle, channel);
    if (valid)
        QVERIFY2(result >= 0, qPrintable(QString::number(result)));
    else
        QCOMPARE(result, BadChannel);
}

void TestSimulatorApi::recordCallsRejectANullRecord_data()
{
    QTest::addColumn<RecordCall>("call");
    // The explicit conversion gives the value the column's exact type, which Qt Test compares when
    // a value is added to a row.
    QTest::newRow("SetNormalPara") << RecordCall(KVUSB_LEDDriverSetNormalPara);
    QTest::newRow("SetStrobePara") << RecordCall(KVUSB_LEDDriverSetStrobePara);
    QTest::newRow("SetTriggerPara") << RecordCall(KVUSB_LEDDriverSetTriggerPara);
}

void TestSimulatorApi::recordCallsRejectANullRecord()
{
    QFETCH(RecordCall, call);
    QCOMPARE(call(m_handle, 1, nullptr), NullPointer);
    // With both the channel and the record wrong, the channel's error is reported: the channel is
    // checked before the pointer.
    QCOMPARE(call(m_handle, 9, nullptr), BadChannel);
}

void TestSimulatorApi::serialNumber_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("nullBuffer");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("buffer");  // the first 16 bytes after the call

    // The '#' bytes mark what the call did not write. KV-SIM-0001 has 11 characters, so a size of
    // 12 is the smallest that also gets the zero byte.
    const QByteArray untouched(16, '#');
    // The length 16 is given because the text holds a zero byte, at which QByteArray would
    // otherwise stop. The '#' after it show that one zero byte is written and the rest of the 32
    // is not filled.
    QTest::newRow("program's 32 bytes: serial and zero byte") << 32 << false << 0
                                                              << QByteArray("KV-SIM-0001\0####", 16);
    QTest::newRow("one more than the serial: zero byte fits") << 12 << false << 0
                                                               << QByteArray("KV-SIM-0001\0####", 16);
    // Succeeds although the text is not terminated, so a caller with a buffer of this size must
    // not treat it as a C string.
    QTest::newRow("exactly the serial's length: no terminator") << 11 << false << 0
                                                                 << QByteArray("KV-SIM-0001#####", 16);
    QTest::newRow("shorter than the serial: cut at the size") << 4 << false << 0
                                                               << QByteArray("KV-S############", 16);
    QTest::newRow("one byte") << 1 << false << 0 << QByteArray("K###############", 16);
    QTest::newRow("size zero writes nothing") << 0 << false << BadArgument << untouched;
    QTest::newRow("negative size writes nothing") << -1 << false << BadArgument << untouched;
    QTest::newRow("null buffer") << 32 << true << NullPointer << untouched;
}

void TestSimulatorApi::serialNumber()
{
    QFETCH(int, size);
    QFETCH(bool, nullBuffer);
    QFETCH(int, result);
    QFETCH(QByteArray, buffer);

    // Twice the largest size passed, so that a write past the given size lands inside the array
    // and shows up as a missing '#'.
    QByteArray written(64, '#');
    QCOMPARE(KVUSB_LEDDriverSerialNumber(m_handle, nullBuffer ? nullptr : written.data(), size), result);
    QCOMPARE(written.left(16), buffer);
    // The remaining 48 bytes, 16 to 63, must be untouched in every row, also in the one that
    // passes a size of 32.
    QCOMPARE(written.mid(16), QByteArray(48, '#'));
}

void TestSimulatorApi::setMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("result");

    QTest::newRow("disable") << 0 << 0;
    QTest::newRow("normal") << 1 << 0;
    QTest::newRow("strobe") << 2 << 0;
    QTest::newRow("trigger") << 3 << 0;
    QTest::newRow("one past trigger") << 4 << BadArgument;
    QTest::newRow("negative") << -1 << BadArgument;
}

void TestSimulatorApi::setMode()
{
    QFETCH(int, mode);
    QFETCH(int, result);

    // A known starting point, normal mode at 100 mA, which reads 3050 mV.
    QCOMPARE(KVUSB_LEDDriverSetNormalCurrent(m_handle, 1, 100), 0);
    QCOMPARE(KVUSB_LEDDriverSetMode(m_handle, 1, 1), 0);
    QCOMPARE(KVUSB_LEDDriverSetMode(m_handle, 1, mode), result);
    // A refused mode has to leave the channel in normal mode at its old current. What accepted
    // modes read is covered by loadVoltage.
    if (result != 0)
        QCOMPARE(KVUSB_LEDDriverGetLoadVoltage(m_handle, 1), voltageOf(100));
}

void TestSimulatorApi::normalSection_data()
{
    QTest::addColumn<int>("currentMax");
    QTest::addColumn<int>("currentSet");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("setAfter");
    QTest::addColumn<int>("maxAfter");

    // Before each row: maximum 1000, set 100.
    QTest::newRow("program defaults") << 1000 << 10 << 0 << 10 << 1000;
    QTest::newRow("hardware limit") << 2000 << 2000 << 0 << 2000 << 2000;
    // A maximum of 0 is valid; afterwards the test finds that 1 mA is refused and 0 accepted.
    QTest::newRow("all zero") << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("set above its maximum") << 1000 << 1001 << OutOfRange << 100 << 1000;
    // Here 1500 would be acceptable alone, but 1600 exceeds it. The maximum must stay 1000, which
    // shows that nothing is kept until both values have passed.
    QTest::newRow("valid new maximum is not kept when set is invalid") << 1500 << 1600 << OutOfRange << 100 << 1000;
    QTest::newRow("negative set") << 1000 << -1 << OutOfRange << 100 << 1000;
    QTest::newRow("negative maximum") << -1 << 0 << OutOfRange << 100 << 1000;
    QTest::newRow("maximum above hardware limit") << 2001 << 10 << OutOfRange << 100 << 1000;
}

void TestSimulatorApi::normalSection()
{
    QFETCH(int, currentMax);
    QFETCH(int, currentSet);
    QFETCH(int, result);
    QFETCH(int, setAfter);
    QFETCH(int, maxAfter);

    // The load voltage is how these tests read a setting back, as the API they use returns no
    // currents. In normal mode it follows the set current.
    QCOMPARE(KVUSB_LEDDriverSetNormalCurrent(m_handle, 1, 100), 0);
    QCOMPARE(KVUSB_LEDDriverSetMode(m_handle, 1, 1), 0);
    // The strobe and trigger fields stay -1, so the call would fail if it checked them.
    TChannelParams record = poisonedRecord();
    record.NormalCurrentMax = currentMax;
    record.NormalCurrentSet = currentSet;

    QCOMPARE(KVUSB_LEDDriverSetNormalPara(m_handle, 1, &record), result);
    QCOMPARE(KVUSB_LEDDriverGetLoadVoltage(m_handle, 1), voltageOf(setAfter));
    // The maximum cannot be read either, so it is probed from both sides: one above is refused,
    // the value itself is accepted. This comes after the voltage check because the accepted call
    // changes the set current.
    QCOMPARE(KVUSB_LEDDriverSetNormalCurrent(m_handle, 1, maxAfter + 1), OutOfRange);
    QCOMPARE(KVUSB_LEDDriverSetNormalCurrent(m_handle, 1, maxAfter), 0);
}

void TestSimulatorApi::setNormalCurrent_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("setAfter");

    QTest::newRow("zero") << 0 << 0 << 0;
    // The bound is the channel's own maximum, 1000 after init's restore, not the hardware limit of
    // 2000 that normalSection reaches.
    QTest::newRow("at the maximum") << 1000 << 0 << 1000;
    QTest::newRow("above the maximum") << 1001 << OutOfRange << 100;
    QTest::newRow("negative") << -1 << OutOfRange << 100;
}

void TestSimulatorApi::setNormalCurrent()
{
    QFETCH(int, current);
    QFETCH(int, result);
    QFETCH(int, setAfter);

    // Starts at 100 mA so that a refused value can be told from an accepted one: 3050 mV must
    // still be read after 1001 or -1.
    QCOMPARE(KVUSB_LEDDriverSetNormalCurrent(m_handle, 1, 100), 0);
    QCOMPARE(KVUSB_LEDDriverSetMode(m_handle, 1, 1), 0);
    QCOMPARE(KVUSB_LEDDriverSetNormalCurrent(m_handle, 1, current), result);
    QCOMPARE(KVUSB_LEDDriverGetLoadVoltage(m_handle, 1), voltageOf(setAfter));
}

void TestSimulatorApi::pulseSection_data()
{
    QTest::addColumn<bool>("trigger");
    QTest::addColumn<int>("currentMax");
    QTest::addColumn<int>("option");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("peakAfter");  // before each row the peak is 300 mA

    // Strobe and trigger share the rules for maximum and steps, so these rows run once for each.
    // The option is the repeat count for one and the polarity for the other; 1 is valid for both.
    for (const bool trigger : {false, true}) {
        const char *section = trigger ? "trigger" : "strobe";
        // Adds the row with its first column and returns it, so that each line below continues
        // with the other five columns.
        auto row = [&](const char *name) -> QTestData & { return QTest::addRow("%s: %s", section, name) << trigger; };
        row("program defaults") << 3500 << 1 << (trigger ? "100/200,50/2000,0/0" : "200/500000,5/500000,0/0")
                                << 0 << (trigger ? 100 : 200);
        row("empty profile") << 3500 << 1 << "0/0" << 0 << 0;
        // The longest valid profile: 127 steps plus the 0/0 step fill all 128 places.
        row("127 steps and the terminator") << 3500 << 1 << repeatedSteps("40/10", 127) + ",0/0" << 0 << 40;
        row("128 steps without terminator") << 3500 << 1 << "fill:40/10" << Unterminated << 300;
        // 9999/-5 breaks the limits for both current and duration, so the call succeeds only if
        // checking stops at 0/0.
        row("steps after the terminator are not read") << 3500 << 1 << "100/10,0/0,9999/-5" << 0 << 100;
        // Only a step with both values 0 ends a profile. 0/500 is a pause, and the peak of 400
        // lies behind it, so stopping there would give 100.
        row("a rest step at 0 mA does not end the profile") << 3500 << 1 << "100/10,0/500,400/10,0/0" << 0 << 400;
        // Both limits are inclusive: 500 mA equals the maximum, and 10000000 is 10 s in
        // microseconds.
        row("step at the maximum, longest step") << 500 << 1 << "500/10000000,0/0" << 0 << 500;
        row("step current above the maximum") << 500 << 1 << "100/10,501/10,0/0" << OutOfRange << 300;
        row("negative step current") << 3500 << 1 << "-1/10,0/0" << OutOfRange << 300;
        row("negative duration") << 3500 << 1 << "100/-1,0/0" << OutOfRange << 300;
        // A duration of 0 does not end the profile when the step has a current; it is an error.
        row("zero duration with current") << 3500 << 1 << "100/0,0/0" << OutOfRange << 300;
        row("duration above 10 s") << 3500 << 1 << "100/10000001,0/0" << OutOfRange << 300;
        row("maximum above hardware limit") << 5001 << 1 << "100/10,0/0" << OutOfRange << 300;
        row("negative maximum") << -1 << 1 << "0/0" << OutOfRange << 300;
        // All 128 steps are 9999, above the maximum of 3500, and there is no terminator. The first
        // bad step is met before the end is, so the result is OutOfRange and not Unterminated.
        row("invalid step before a missing terminator") << 3500 << 1 << "fill:9999/10" << OutOfRange << 300;
        row("negative option") << 3500 << -1 << "100/10,0/0" << OutOfRange << 300;
    }
    // From here the option's own range matters, and it differs: 0 to 65535 repeats for strobe, 0
    // or 1 for the trigger polarity.
    QTest::newRow("strobe: repeat 0, until the mode changes") << false << 3500 << 0 << "100/10,0/0" << 0 << 100;
    QTest::newRow("strobe: repeat at its limit") << false << 3500 << 65535 << "100/10,0/0" << 0 << 100;
    QTest::newRow("strobe: repeat above its limit") << false << 3500 << 65536 << "100/10,0/0" << OutOfRange << 300;
    QTest::newRow("trigger: falling polarity") << true << 3500 << 0 << "100/10,0/0" << 0 << 100;
    QTest::newRow("trigger: polarity 2") << true << 3500 << 2 << "100/10,0/0" << OutOfRange << 300;
}

void TestSimulatorApi::pulseSection()
{
    QFETCH(bool, trigger);
    QFETCH(int, currentMax);
    QFETCH(int, option);
    QFETCH(QString, steps);
    QFETCH(int, result);
    QFETCH(int, peakAfter);

    // Both functions have the same signature, so the rest of the test is written once.
    auto setPulse = trigger ? KVUSB_LEDDriverSetTriggerPara : KVUSB_LEDDriverSetStrobePara;
    TChannelParams before{};
    // Both sections get the same valid content, so this record suits either function. Its 300 mA
    // peak reads 3350 mV, the value a refused call must leave.
    before.StrobeCurrentMax = before.TriggerCurrentMax = 3500;
    before.StrobeRepeatCount = before.TriggerPolarity = 1;
    FILL_PROFILE(before.StrobeProfile, "300/10,0/0");
    FILL_PROFILE(before.TriggerProfile, "300/10,0/0");
    QCOMPARE(setPulse(m_handle, 1, &before), 0);
    QCOMPARE(KVUSB_LEDDriverSetMode(m_handle, 1, trigger ? 3 : 2), 0);

    TChannelParams record = poisonedRecord();
    (trigger ? record.TriggerCurrentMax : record.StrobeCurrentMax) = currentMax;
    (trigger ? record.TriggerPolarity : record.StrobeRepeatCount) = option;
    TProfileStep *profile = trigger ? record.TriggerProfile : record.StrobeProfile;
    // Clears the poison from this one profile, since fillProfile writes only the steps it is
    // given. The size of StrobeProfile serves for both, as each has ProfileStepCount steps.
    std::memset(profile, 0, sizeof record.StrobeProfile);
    FILL_PROFILE(profile, steps);

    QCOMPARE(setPulse(m_handle, 1, &record), result);
    // An accepted profile shows its own peak, a refused one the old 300 mA. The empty profile has
    // a peak of 0 and so reads 0 mV.
    QCOMPARE(KVUSB_LEDDriverGetLoadVoltage(m_handle, 1), voltageOf(peakAfter));
}

void TestSimulatorApi::recordCallsReadOnlyTheirOwnSection_data()
{
    QTest::addColumn<RecordCall>("call");
    QTest::addColumn<SectionFill>("fillSection");

    // Each row fills just the fields its call may read and leaves the other sections at -1.
    QTest::newRow("SetNormalPara") << RecordCall(KVUSB_LEDDriverSetNormalPara) << SectionFill([](TChannelParams &record) {
        record.NormalCurrentMax = 1000;
        record.NormalCurrentSet = 10;
    });
    QTest::newRow("SetStrobePara") << RecordCall(KVUSB_LEDDriverSetStrobePara) << SectionFill([](TChannelParams &record) {
        record.StrobeCurrentMax = 3500;
        record.StrobeRepeatCount = 1;
        record.StrobeProfile[0] = {200, 500000};
        // The terminator has to be written here: in a poisoned record the steps are -1/-1, not
        // zero. Those from index 2 on stay that way and must not be read.
        record.StrobeProfile[1] = {0, 0};
    });
    QTest::newRow("SetTriggerPara") << RecordCall(KVUSB_LEDDriverSetTriggerPara) << SectionFill([](TChannelParams &record) {
        record.TriggerCurrentMax = 3500;
        record.TriggerPolarity = 1;
        record.TriggerProfile[0] = {100, 200};
        // Ends the profile before the poisoned steps, as in the strobe row.
        record.TriggerProfile[1] = {0, 0};
    });
}

void TestSimulatorApi::recordCallsReadOnlyTheirOwnSection()
{
    QFETCH(RecordCall, call);
    QFETCH(SectionFill, fillSection);

    TChannelParams record = poisonedRecord();
    fillSection(record);
    // Success is the whole check: a -1 read as a current, repeat count, polarity or step would
    // give OutOfRange.
    QCOMPARE(call(m_handle, 1, &record), 0);
}

void TestSimulatorApi::loadVoltage_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("millivolts");

    QTest::newRow("disabled reads zero") << 0 << 0;
    // The values are written out instead of taken from voltageOf, so the formula is pinned here:
    // 2900 + 500 * 3 / 2 = 3650.
    QTest::newRow("normal: 2900 mV plus 1.5 ohm at 500 mA") << 1 << 3650;
    // The 5 mA step of the default profile has no effect; the highest step counts, not the
    // average: 2900 + 300 = 3200.
    QTest::newRow("strobe: at the profile's 200 mA peak") << 2 << 3200;
    QTest::newRow("trigger: at the profile's 100 mA peak") << 3 << 3050;
}

void TestSimulatorApi::loadVoltage()
{
    QFETCH(int, mode);
    QFETCH(int, millivolts);

    // All three sections are loaded into channel 2 with different currents, 500, 200 and 100 mA,
    // so the reading tells which one the mode selects.
    TChannelParams record = programDefaults();
    record.NormalCurrentSet = 500;
    QCOMPARE(KVUSB_LEDDriverSetNormalPara(m_handle, 2, &record), 0);
    QCOMPARE(KVUSB_LEDDriverSetStrobePara(m_handle, 2, &record), 0);
    QCOMPARE(KVUSB_LEDDriverSetTriggerPara(m_handle, 2, &record), 0);
    QCOMPARE(KVUSB_LEDDriverSetMode(m_handle, 2, mode), 0);

    QCOMPARE(KVUSB_LEDDriverGetLoadVoltage(m_handle, 2), millivolts);
    // Channel 1 was not touched since init and must still read 0, so settings do not spill over to
    // another channel.
    QCOMPARE(KVUSB_LEDDriverGetLoadVoltage(m_handle, 1), 0);
}

void TestSimulatorApi::storeResetRestore_data()
{
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<int>("channel1");
    QTest::addColumn<int>("channel2");

    // Before each row: channel 1 normal at 500 mA, channel 2 at 200 mA, stored.
    QTest::newRow("reset without change") << QStringList{"reset"} << 3650 << 3200;
    // "change" puts channel 1 at 100 mA and disables channel 2, which would read 3050 and 0; the
    // reset has to undo both.
    QTest::newRow("reset brings back the stored settings") << QStringList{"change", "reset"} << 3650 << 3200;
    QTest::newRow("restore brings back the factory settings") << QStringList{"change", "restore"} << 0 << 0;
    // Restoring alone changes the live settings but not the stored ones, so a reset after it still
    // finds 500 and 200 mA. To make factory settings permanent, a store has to follow, as in init.
    QTest::newRow("restore leaves the stored settings") << QStringList{"change", "restore", "reset"} << 3650 << 3200;
    // The restore in between wipes the live settings, so 3050 and 0 can only come from what was
    // stored.
    QTest::newRow("store keeps every channel's present settings")
        << QStringList{"change", "store", "restore", "reset"} << 3050 << 0;
    QTest::newRow("stored settings outlive the handle") << QStringList{"change", "reopen", "reset"} << 3650 << 3200;
    // Closing and opening leave the live settings alone; the stored ones are not loaded until a
    // reset.
    QTest::newRow("reopening changes nothing by itself") << QStringList{"change", "reopen"} << 3050 << 0;
}

void TestSimulatorApi::storeResetRestore()
{
    QFETCH(QStringList, actions);
    QFETCH(int, channel1);
    QFETCH(int, channel2);

    // Different currents per channel, 500 and 200 mA, so that mixed-up channels would show in the
    // readings of 3650 and 3200.
    for (const int channel : {1, 2}) {
        QCOMPARE(KVUSB_LEDDriverSetNormalCurrent(m_handle, channel, channel == 1 ? 500 : 200), 0);
        QCOMPARE(KVUSB_LEDDriverSetMode(m_handle, channel, 1), 0);
    }
    QCOMPARE(KVUSB_LEDDriverStorePara(m_handle), 0);

    for (const QString &action : actions) {
        if (action == "change") {
            QCOMPARE(KVUSB_LEDDriverSetNormalCurrent(m_handle, 1, 100), 0);
            QCOMPARE(KVUSB_LEDDriverSetMode(m_handle, 2, 0), 0);
        } else if (action == "reopen") {
            QCOMPARE(KVUSB_LEDDriverCloseDevice(m_handle), 0);
            // Replaces the member, so that the following actions, the final readings and cleanup
            // use the open handle.
            m_handle = KVUSB_LEDDriverOpenDevice(0);
        } else {
            // Any name other than "reset" and "store" ends up at RestoreDefault, so a new action
            // needs its own branch.
            auto call = action == "reset" ? KVUSB_LEDDriverResetDevice
                        : action == "store" ? KVUSB_LEDDriverStorePara
                                            : KVUSB_LEDDriverRestoreDefault;
            QCOMPARE(call(m_handle), 0);
        }
    }
    QCOMPARE(KVUSB_LEDDriverGetLoadVoltage(m_handle, 1), channel1);
    QCOMPARE(KVUSB_LEDDriverGetLoadVoltage(m_handle, 2), channel2);
}

// Provides main without creating an application object, which these direct calls do not need. The
// moc output is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_APPLESS_MAIN(TestSimulatorApi)
#include "tst_simulator_api.moc"
