#include "Example.h"

#include <QLineEdit>

#include <algorithm>
#include <array>
#include <climits>

#include "CallLog.h"
#include "CallLogWindow.h"
#include "CheckedCall.h"
#include "DataTypes.h"
#include "Dllinterface.h"
#include "FailureDisplay.h"
#include "FieldText.h"
#include "FormAppearance.h"

// Replaced by whatever an open call returns. When that call throws, the assignment does not happen
// and the earlier handle stays.
std::int32_t ActiveDeviceHandle = 0;

namespace {

constexpr int SerialNumberSize = 32;

// Code 2 gives "WP"; a negative code, or one from 6 up, gives an empty text, which clears the
// field instead of reading outside the table.
QString moduleTypeText(std::int32_t code)
{
    static const std::array<const char *, 6> names{"KP", "KR", "WP", "WR", "TP", "ZP"};
    if (code < 0 || code >= static_cast<std::int32_t>(names.size()))
        return {};
    return QString::fromLatin1(names[static_cast<std::size_t>(code)]);
}

// The built-in profiles as (current, duration) steps, ended by a 0, 0 step.
// Their units are the driver library's; the bundled simulator reads
// milliamperes and microseconds, so the strobe profile is 200 mA for half a
// second, then 5 mA for half a second.
constexpr std::array<TProfileStep, 3> StrobeProfileSteps{{{200, 500000}, {5, 500000}, {0, 0}}};
// Read the same way, this is 100 mA for 200 microseconds, then 50 mA for 2000.
constexpr std::array<TProfileStep, 3> TriggerProfileSteps{{{100, 200}, {50, 2000}, {0, 0}}};

// The target must have room for three steps, the ending one included. Steps beyond those keep what
// they held.
void writeProfileSteps(TProfileStep *profile, const std::array<TProfileStep, 3> &steps)
{
    std::copy(steps.begin(), steps.end(), profile);
}

} // namespace

TForm1::TForm1(QWidget *parent) : QWidget(parent)
{
    setupUi(this);
    setFont(formFont());
    placeWindowFrame(*this, QRect(199, 118, 561, 460));
    // A field takes text of any length, as a native edit box does; Qt's
    // default limit of 32767 characters would cut a pasted text silently
    // instead of letting the conversion refuse it whole.
    for (QLineEdit *edit : findChildren<QLineEdit *>())
        edit->setMaxLength(INT_MAX);
    InitButton->setFocus();

    connectClick(InitButton, &TForm1::InitButtonClick);
    connectClick(OpenDeviceButton, &TForm1::OpenDeviceButtonClick);
    connectClick(GetSerialNoButton, &TForm1::GetSerialNoButtonClick);
    connectClick(GetChannelButton, &TForm1::GetChannelButtonClick);
    connectClick(GetModuleTypeButton, &TForm1::GetModuleTypeButtonClick);
    connectClick(CloseButton, &TForm1::CloseButtonClick);
    connectClick(SetModeButton, &TForm1::SetModeButtonClick);
    connectClick(NormalSetButton, &TForm1::NormalSetButtonClick);
    connectClick(StrobeSetButton, &TForm1::StrobeSetButtonClick);
    connectClick(TriggerSetButton, &TForm1::TriggerSetButtonClick);
    connectClick(ResetButton, &TForm1::ResetButtonClick);
    connectClick(StoreButton, &TForm1::StoreButtonClick);
    connectClick(RestoreButton, &TForm1::RestoreButtonClick);
    connectClick(GetVoltageButton, &TForm1::GetVoltageButtonClick);
    reportCallLogFileStops(*this);
}

void TForm1::connectClick(QAbstractButton *button, void (TForm1::*handler)())
{
    connect(button, &QAbstractButton::clicked, this, [this, button, handler] {
        m_pressedButton = button;
        runGuarded([this, handler] { (this->*handler)(); });
        m_pressedButton = nullptr;
        // A call log file that stopped during the handler is said now, not
        // inside the call that found it; not after OK, which ends the
        // program (its exit status and standard error say it then).
        if (isVisible())
            showCallLogFileFailure();
    });
}

// Converts a field's whole text or ends the handler. The "nothing sent" it logs holds because the
// handlers read their fields before their first driver call; keep that order in new ones.
std::int32_t TForm1::fieldValue(const QLineEdit *field) const
{
    try {
        return textToInt(field->text());
    } catch (const Failure &) {
        const QString button = m_pressedButton ? m_pressedButton->objectName() : QStringLiteral("a handler");
        CallLog::instance().addLine(QStringLiteral("%1 stopped: %2 \"%3\" is not an integer; nothing sent")
                                        .arg(button, field->objectName(),
                                             QString::fromStdString(calltext::escaped(field->text().toStdString()))));
        // Passes the same Failure on, so logging here does not replace the error shown to the
        // user.
        throw;
    }
}

std::int32_t TForm1::channelNumber() const { return fieldValue(CurrentChannelEdit); }

void TForm1::InitButtonClick() { InitDeviceEdit->setText(intToText(CALL_DRIVER(KVUSB_LEDDriverInitDevices))); }

void TForm1::OpenDeviceButtonClick() { ActiveDeviceHandle = CALL_DRIVER(KVUSB_LEDDriverOpenDevice, 0); }

void TForm1::GetSerialNoButtonClick()
{
    // Zero-filled, so a library that writes nothing leaves an empty text rather than leftover
    // stack bytes.
    char serialNumber[SerialNumberSize] = {};
    CALL_DRIVER(KVUSB_LEDDriverSerialNumber, ActiveDeviceHandle, serialNumber, SerialNumberSize);
    // Without a null in the buffer, find returns its end and the length is 32, so the text never
    // runs past the array.
    const auto length = std::find(serialNumber, serialNumber + SerialNumberSize, '\0') - serialNumber;
    SerialNoEdit->setText(textFromCodePage(serialNumber, static_cast<int>(length)));
}

void TForm1::GetChannelButtonClick() { ChannelNoEdit->setText(intToText(CALL_DRIVER(KVUSB_LEDDriverDeviceChannels, ActiveDeviceHandle))); }

void TForm1::GetModuleTypeButtonClick()
{
    ModuleTypeEdit->setText(moduleTypeText(CALL_DRIVER(KVUSB_LEDDriverDeviceModuleType, ActiveDeviceHandle)));
}

// The window closes after any ordinary result, whatever its value. Only a call that throws keeps
// it open.
void TForm1::CloseButtonClick()
{
    CALL_DRIVER(KVUSB_LEDDriverCloseDevice, ActiveDeviceHandle);
    close();
}

void TForm1::SetModeButtonClick()
{
    const std::int32_t channel = channelNumber();
    // The radio buttons stand in the order of the library's mode codes
    // (0 disable, 1 normal, 2 strobe, 3 trigger), so the checked item's
    // position is the mode sent.
    CALL_DRIVER(KVUSB_LEDDriverSetMode, ActiveDeviceHandle, channel, ChannelModeGroup->itemIndex());
}

// The record goes first, then the set current once more in a call of its own. An ordinary result
// of the first call, whatever its value, does not stop the second; a Failure does.
void TForm1::NormalSetButtonClick()
{
    const std::int32_t channel = channelNumber();
    ChannelParams.NormalCurrentMax = fieldValue(INormalMaxEdit);
    ChannelParams.NormalCurrentSet = fieldValue(INormalSetEdit);
    // The library gets the whole record, so the strobe and trigger sections go along as earlier
    // clicks left them, or zero.
    CALL_DRIVER(KVUSB_LEDDriverSetNormalPara, ActiveDeviceHandle, channel, &ChannelParams);
    CALL_DRIVER(KVUSB_LEDDriverSetNormalCurrent, ActiveDeviceHandle, channel, ChannelParams.NormalCurrentSet);
}

// The maximum and the repeat count come from the form, but the profile is the built-in one,
// written anew on each click.
void TForm1::StrobeSetButtonClick()
{
    const std::int32_t channel = channelNumber();
    ChannelParams.StrobeCurrentMax = fieldValue(IStrobeMaxEdit);
    ChannelParams.StrobeRepeatCount = fieldValue(RepeatCntEdit);
    writeProfileSteps(ChannelParams.StrobeProfile, StrobeProfileSteps);
    CALL_DRIVER(KVUSB_LEDDriverSetStrobePara, ActiveDeviceHandle, channel, &ChannelParams);
}

// Works as the strobe handler does, on the trigger section. The polarity is sent as typed, with no
// range check here.
void TForm1::TriggerSetButtonClick()
{
    const std::int32_t channel = channelNumber();
    ChannelParams.TriggerCurrentMax = fieldValue(ITriggerMaxEdit);
    ChannelParams.TriggerPolarity = fieldValue(PolarityEdit);
    writeProfileSteps(ChannelParams.TriggerProfile, TriggerProfileSteps);
    CALL_DRIVER(KVUSB_LEDDriverSetTriggerPara, ActiveDeviceHandle, channel, &ChannelParams);
}

void TForm1::ResetButtonClick() { CALL_DRIVER(KVUSB_LEDDriverResetDevice, ActiveDeviceHandle); }

void TForm1::StoreButtonClick() { CALL_DRIVER(KVUSB_LEDDriverStorePara, ActiveDeviceHandle); }

// Neither the form's fields nor ChannelParams change here, so they go on holding the values
// entered before.
void TForm1::RestoreButtonClick() { CALL_DRIVER(KVUSB_LEDDriverRestoreDefault, ActiveDeviceHandle); }

void TForm1::GetVoltageButtonClick()
{
    // Read before the call, so a bad channel leaves the shown voltage untouched.
    const std::int32_t channel = channelNumber();
    LoadVoltageEdit->setText(intToText(CALL_DRIVER(KVUSB_LEDDriverGetLoadVoltage, ActiveDeviceHandle, channel)));
}
