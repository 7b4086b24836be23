// Channel mode, the three drive settings and the record they share, the
// maintenance commands and the load voltage reading.

#include <QLineEdit>
#include <QRadioButton>

#include <climits>
#include <cstring>

#include "TestSupport.h"

using RecordFill = std::function<void(TChannelParams &)>;
// Clicks the mode, drive setting, maintenance and voltage buttons against the fake driver and
// checks the recorded calls, the edits and the bytes of the global ChannelParams. Expected records
// start as zeros and are completed by RecordFill functions, which travel in data rows and
// therefore need a metatype. ChannelParams keeps what earlier clicks stored, so the order of
// clicks within a test decides what a later call carries. Between tests, init() has to bring the
// record back to zeros, or the byte comparisons would fail.
Q_DECLARE_METATYPE(RecordFill)

class TestDriveSettings : public QObject
{
    Q_OBJECT

private slots:
    void init() { resetProgramState(); }
    void cleanup() { verifyNoWindowLeftOpen(); }

    void setModeSendsChannelAndSelectedItem_data();
    void setModeSendsChannelAndSelectedItem();
    void driveSettingsWithInitialTexts_data();
    void driveSettingsWithInitialTexts();
    void valuesAreStoredAsTyped_data();
    void valuesAreStoredAsTyped();
    void oneRecordServesAllChannels();
    void badFieldStopsTheHandlerAtThatStep_data();
    void badFieldStopsTheHandlerAtThatStep();
    void maintenanceCallsWithTheCurrentHandle_data();
    void maintenanceCallsWithTheCurrentHandle();
    void loadVoltageIsShownRaw_data();
    void loadVoltageIsShownRaw();
};

namespace {

// Copies the whole object, so a comparison also catches a write to a member that the test does not
// name. It compares padding too, if the type has any, so both sides must start out zeroed.
QByteArray bytesOf(const TChannelParams &record)
{
    return QByteArray(reinterpret_cast<const char *>(&record), sizeof record);
}

TChannelParams recordFilledBy(const RecordFill &fill)
{
    // The empty braces zero the members, so whatever fill leaves alone is expected to be zero.
    TChannelParams record{};
    fill(record);
    return record;
}

// These are the values the form's untouched edits yield. The 10 also appears as the third argument
// of KVUSB_LEDDriverSetNormalCurrent in the "Normal Set" row.
void initialNormal(TChannelParams &record)
{
    record.NormalCurrentMax = 1000;
    record.NormalCurrentSet = 10;
}

void initialStrobe(TChannelParams &record)
{
    record.StrobeCurrentMax = 3500;
    record.StrobeRepeatCount = 1;
    record.StrobeProfile[0] = {200, 500000};
    record.StrobeProfile[1] = {5, 500000};
    // Already zero in a fresh record, but written out so that the fill also gives the right entry
    // on a record with other contents.
    record.StrobeProfile[2] = {0, 0};
}

void initialTrigger(TChannelParams &record)
{
    record.TriggerCurrentMax = 3500;
    record.TriggerPolarity = 1;
    record.TriggerProfile[0] = {100, 200};
    record.TriggerProfile[1] = {50, 2000};
    record.TriggerProfile[2] = {0, 0};
}

struct CallSummary
{
    QString function;
    QList<int> arguments;
    // QCOMPARE on lists of summaries needs this to compare their elements.
    bool operator==(const CallSummary &other) const
    {
        return function == other.function && arguments == other.arguments;
    }
};

// Found by QtTest through argument-dependent lookup, for readable failures.
char *toString(const CallSummary &call)
{
    QStringList arguments;
    for (int argument : call.arguments)
        arguments.append(QString::number(argument));
    // QtTest releases the returned string with delete[], which qstrdup matches. The copy is needed
    // because qPrintable points into a temporary that dies with this statement. A result reads
    // like "KVUSB_LEDDriverSetMode(0, 1, 0)".
    return qstrdup(qPrintable(call.function + "(" + arguments.join(", ") + ")"));
}

// Reduces the recorded calls to name and arguments, in call order, so one comparison checks count,
// order and values. Records have to be checked separately.
QList<CallSummary> callSummaries()
{
    QList<CallSummary> summaries;
    for (const DriverCall &call : FakeDriver::calls())
        summaries.append({call.function, call.arguments});
    return summaries;
}

} // namespace


void TestDriveSettings::setModeSendsChannelAndSelectedItem_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("channelText");
    QTest::addColumn<int>("handle");
    QTest::addColumn<QList<int>>("arguments");

    // The arguments are handle, channel and mode. The modes run from 0 for DISABLE to 3 for
    // TRIGGER.
    QTest::newRow("DISABLE at start, channel 1") << "DisableRadio" << "1" << 0 << QList<int>{0, 1, 0};
    QTest::newRow("NORMAL on channel 0") << "NormalRadio" << "0" << 0 << QList<int>{0, 0, 1};
    QTest::newRow("STROBE on channel 3") << "StrobeRadio" << "3" << 0 << QList<int>{0, 3, 2};
    QTest::newRow("TRIGGER on a negative channel") << "TriggerRadio" << "-4" << 0 << QList<int>{0, -4, 3};
    // The "$" prefix marks hexadecimal, so "$10" is sent as 16.
    QTest::newRow("hex channel after opening") << "StrobeRadio" << "$10" << 9 << QList<int>{9, 16, 2};
}

void TestDriveSettings::setModeSendsChannelAndSelectedItem()
{
    QFETCH(QString, item);
    QFETCH(QString, channelText);
    QFETCH(int, handle);
    QFETCH(QList<int>, arguments);

    TForm1 form;
    ActiveDeviceHandle = handle;
    form.findChild<QRadioButton *>(item)->setChecked(true);
    form.CurrentChannelEdit->setText(channelText);
    click(form.SetModeButton);

    QCOMPARE(callSummaries(), (QList<CallSummary>{{"KVUSB_LEDDriverSetMode", arguments}}));
    // Setting the mode must leave the shared record untouched, here still all zeros.
    QCOMPARE(bytesOf(ChannelParams), bytesOf(TChannelParams{}));
}

void TestDriveSettings::driveSettingsWithInitialTexts_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QList<CallSummary>>("calls");
    QTest::addColumn<RecordFill>("expected");

    // The only one of the three buttons that makes two calls. The record goes with the first, the
    // set current with the second.
    QTest::newRow("Normal Set")
        << "NormalSetButton"
        << QList<CallSummary>{{"KVUSB_LEDDriverSetNormalPara", {0, 1}}, {"KVUSB_LEDDriverSetNormalCurrent", {0, 1, 10}}}
        << RecordFill(initialNormal);
    QTest::newRow("Strobe Set") << "StrobeSetButton"
                                << QList<CallSummary>{{"KVUSB_LEDDriverSetStrobePara", {0, 1}}}
                                << RecordFill(initialStrobe);
    QTest::newRow("Trigger Set alone leaves the other sections zero")
        << "TriggerSetButton" << QList<CallSummary>{{"KVUSB_LEDDriverSetTriggerPara", {0, 1}}}
        << RecordFill(initialTrigger);
}

void TestDriveSettings::driveSettingsWithInitialTexts()
{
    QFETCH(QString, button);
    QFETCH(QList<CallSummary>, calls);
    QFETCH(RecordFill, expected);

    TForm1 form;
    click(form.findChild<QPushButton *>(button));

    QCOMPARE(callSummaries(), calls);
    const DriverCall &recordCall = FakeDriver::calls().first();
    // The driver must be given the global record itself, not a copy of it.
    QCOMPARE(recordCall.recordAddress, static_cast<const void *>(&ChannelParams));
    // Guards the dereference below, since a call may have no record.
    QVERIFY(recordCall.record);
    QCOMPARE(bytesOf(*recordCall.record), bytesOf(recordFilledBy(expected)));
    QCOMPARE(bytesOf(ChannelParams), bytesOf(recordFilledBy(expected)));
}

// The offsets are bytes from the start of the record, so these rows pin its layout as well as the
// parsing. The repeat count at 12 ends at 16 and the trigger maximum starts at 1040, which leaves
// 1024 bytes between them.
void TestDriveSettings::valuesAreStoredAsTyped_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("value");

    QTest::newRow("normal maximum zero") << "NormalSetButton" << "INormalMaxEdit" << "0" << 0 << 0;
    QTest::newRow("normal set current negative") << "NormalSetButton" << "INormalSetEdit" << "-25" << 4 << -25;
    QTest::newRow("strobe maximum in hex") << "StrobeSetButton" << "IStrobeMaxEdit" << "$10" << 8 << 16;
    // Leading blanks are accepted, and 2147483647 is the largest value that fits.
    QTest::newRow("repeat count at the top of the range")
        << "StrobeSetButton" << "RepeatCntEdit" << "  2147483647" << 12 << INT_MAX;
    QTest::newRow("trigger maximum at the bottom of the range")
        << "TriggerSetButton" << "ITriggerMaxEdit" << "-2147483648" << 1040 << INT_MIN;
    // All 32 bits set reads as -1 in a signed 32-bit field, so this hex text wraps and is not
    // rejected.
    QTest::newRow("polarity wrapped from hex") << "TriggerSetButton" << "PolarityEdit" << "0xFFFFFFFF" << 1044 << -1;
}

void TestDriveSettings::valuesAreStoredAsTyped()
{
    QFETCH(QString, button);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(int, offset);
    QFETCH(int, value);

    TForm1 form;
    form.findChild<QLineEdit *>(field)->setText(typed);
    click(form.findChild<QPushButton *>(button));

    QVERIFY(!FakeDriver::calls().isEmpty());
    const DriverCall &recordCall = FakeDriver::calls().first();
    QVERIFY(recordCall.record);
    std::int32_t sent = 0;
    // Reads four raw bytes at the row's offset, so a member that moved would fail here even if its
    // name stayed the same.
    std::memcpy(&sent, reinterpret_cast<const char *>(&*recordCall.record) + offset, sizeof sent);
    QCOMPARE(sent, value);
    // This value leaves twice, in the record and as the last argument of the second call, for
    // example {0, 1, -25}.
    if (field == "INormalSetEdit")
        QCOMPARE(FakeDriver::calls().last().arguments, (QList<int>{0, 1, value}));
}

// The record is not kept per channel. Values stored while channel 1 was selected go out again with
// the strobe call for channel 2.
void TestDriveSettings::oneRecordServesAllChannels()
{
    TForm1 form;
    click(form.NormalSetButton);
    form.CurrentChannelEdit->setText("2");
    form.IStrobeMaxEdit->setText("2000");
    click(form.StrobeSetButton);

    // Normal Set has already made two calls, so the strobe call is the last one, not the first.
    const DriverCall &strobeCall = FakeDriver::calls().last();
    QCOMPARE(strobeCall.function, QString("KVUSB_LEDDriverSetStrobePara"));
    QCOMPARE(strobeCall.arguments, (QList<int>{0, 2}));
    const TChannelParams expected = recordFilledBy([](TChannelParams &record) {
        initialNormal(record);
        initialStrobe(record);
        // Has to follow initialStrobe(), which sets this member to 3500.
        record.StrobeCurrentMax = 2000;
    });
    QCOMPARE(bytesOf(*strobeCall.record), bytesOf(expected));
}

// The handlers read the channel first, then read and store one field at a time. A bad channel
// therefore leaves the record zero, while a bad later field leaves the earlier ones stored: a bad
// set current comes after the maximum 1000 was written.
void TestDriveSettings::badFieldStopsTheHandlerAtThatStep_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("field");
    QTest::addColumn<RecordFill>("storedBefore");

    // Declared as RecordFill, not auto, because the type streamed into a row must match the
    // column's type. The lambdas below are wrapped for the same reason.
    const RecordFill nothing = [](TChannelParams &) {};
    QTest::newRow("Set Mode, bad channel") << "SetModeButton" << "CurrentChannelEdit" << nothing;
    QTest::newRow("Normal Set, bad channel") << "NormalSetButton" << "CurrentChannelEdit" << nothing;
    QTest::newRow("Normal Set, bad maximum") << "NormalSetButton" << "INormalMaxEdit" << nothing;
    QTest::newRow("Normal Set, bad set current")
        << "NormalSetButton" << "INormalSetEdit" << RecordFill([](TChannelParams &r) { r.NormalCurrentMax = 1000; });
    QTest::newRow("Strobe Set, bad channel") << "StrobeSetButton" << "CurrentChannelEdit" << nothing;
    QTest::newRow("Strobe Set, bad maximum") << "StrobeSetButton" << "IStrobeMaxEdit" << nothing;
    QTest::newRow("Strobe Set, bad repeat count")
        << "StrobeSetButton" << "RepeatCntEdit" << RecordFill([](TChannelParams &r) { r.StrobeCurrentMax = 3500; });
    QTest::newRow("Trigger Set, bad channel") << "TriggerSetButton" << "CurrentChannelEdit" << nothing;
    QTest::newRow("Trigger Set, bad maximum") << "TriggerSetButton" << "ITriggerMaxEdit" << nothing;
    QTest::newRow("Trigger Set, bad polarity")
        << "TriggerSetButton" << "PolarityEdit" << RecordFill([](TChannelParams &r) { r.TriggerCurrentMax = 3500; });
    QTest::newRow("Get Load Voltage, bad channel") << "GetVoltageButton" << "CurrentChannelEdit" << nothing;
}

void TestDriveSettings::badFieldStopsTheHandlerAtThatStep()
{
    QFETCH(QString, button);
    QFETCH(QString, field);
    QFETCH(RecordFill, storedBefore);

    TForm1 form;
    QVERIFY(showActive(form));
    // A known text shows that a failed voltage reading leaves the old one in place.
    form.LoadVoltageEdit->setText("1234");
    form.findChild<QLineEdit *>(field)->setText("12x");
    // Must exist before the click, because the box is modal and the click does not return until it
    // has been closed.
    ModalBoxCloser closer;
    click(form.findChild<QPushButton *>(button));

    QVERIFY(closer.box().seen);
    QCOMPARE(closer.box().text, QString("'12x' is not a valid integer value."));
    // Holds even where a value was already stored, so the driver is called only after all fields
    // have been read.
    QVERIFY(FakeDriver::calls().isEmpty());
    QCOMPARE(bytesOf(ChannelParams), bytesOf(recordFilledBy(storedBefore)));
    QCOMPARE(form.LoadVoltageEdit->text(), QString("1234"));
}

void TestDriveSettings::maintenanceCallsWithTheCurrentHandle_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("function");
    QTest::addColumn<int>("handle");

    const QPair<const char *, const char *> commands[] = {{"ResetButton", "KVUSB_LEDDriverResetDevice"},
                                                          {"StoreButton", "KVUSB_LEDDriverStorePara"},
                                                          {"RestoreButton", "KVUSB_LEDDriverRestoreDefault"}};
    // Gives six rows, each command with handle 0 and with handle 31.
    for (const auto &[button, function] : commands) {
        QTest::addRow("%s before opening", button) << button << function << 0;
        QTest::addRow("%s after opening", button) << button << function << 31;
    }
}

void TestDriveSettings::maintenanceCallsWithTheCurrentHandle()
{
    QFETCH(QString, button);
    QFETCH(QString, function);
    QFETCH(int, handle);

    TForm1 form;
    ActiveDeviceHandle = handle;
    // Fills the record with nonzero values, so a command that cleared it would be noticed.
    click(form.NormalSetButton);
    // Not a number, so a command that read this field would open the failure box. It has to follow
    // the click above, which reads the same field.
    form.INormalMaxEdit->setText("typed");
    const TChannelParams recordBefore = ChannelParams;
    QHash<QString, QString> textsBefore;
    for (QLineEdit *edit : form.findChildren<QLineEdit *>())
        textsBefore.insert(edit->objectName(), edit->text());
    // Drops the two calls made by Normal Set, leaving only the command's own call to compare.
    FakeDriver::reset();

    ModalBoxCloser closer;
    click(form.findChild<QPushButton *>(button));

    QCOMPARE(callSummaries(), (QList<CallSummary>{{function, {handle}}}));
    QVERIFY(!closer.box().seen);
    // Restoring defaults is held to this too: neither the record nor any edit follows what the
    // device does.
    QCOMPARE(bytesOf(ChannelParams), bytesOf(recordBefore));
    for (QLineEdit *edit : form.findChildren<QLineEdit *>())
        QCOMPARE(edit->text(), textsBefore.value(edit->objectName()));
}

void TestDriveSettings::loadVoltageIsShownRaw_data()
{
    QTest::addColumn<int>("voltage");
    QTest::addColumn<QString>("shown");
    // The driver's number appears without scaling or unit, so 3300 shows as "3300".
    QTest::newRow("positive") << 3300 << "3300";
    QTest::newRow("zero") << 0 << "0";
    QTest::newRow("negative") << -1234 << "-1234";
    QTest::newRow("smallest") << INT_MIN << "-2147483648";
}

void TestDriveSettings::loadVoltageIsShownRaw()
{
    QFETCH(int, voltage);
    QFETCH(QString, shown);

    TForm1 form;
    // Handle 3 and channel 2 differ, so swapped arguments would fail the comparison.
    ActiveDeviceHandle = 3;
    form.CurrentChannelEdit->setText("2");
    FakeDriver::setResult("KVUSB_LEDDriverGetLoadVoltage", voltage);
    click(form.GetVoltageButton);

    QCOMPARE(callSummaries(), (QList<CallSummary>{{"KVUSB_LEDDriverGetLoadVoltage", {3, 2}}}));
    QCOMPARE(form.LoadVoltageEdit->text(), shown);
}

QTEST_MAIN(TestDriveSettings)
#include "tst_drivesettings.moc"
