// Drives every function of Korvane_LEDDriver_SDK.dll through kvusb::call,
// with the program's default drive settings, and checks what crosses the DLL
// boundary: arguments, results, the serial number buffer and the record.
// Also checks the application icon linked in from LedPanel.rc. Prints one
// line per check and exits with 1 when any failed.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ChannelRecord.h"
#include "Dllinterface.h"
#include "DriverCall.h"
#include "PlatformText.h"

namespace {

constexpr std::int32_t Channel = 1;
constexpr std::int32_t ModeNormal = 1;
constexpr std::int32_t ModeStrobe = 2;
constexpr std::int32_t ModeTrigger = 3;

int failureCount = 0;

void check(bool holds, const std::string &fact)
{
    std::printf("  %s %s\n", holds ? "ok  " : "FAIL", fact.c_str());
    if (!holds)
        ++failureCount;
}

std::string str(std::int32_t value) { return std::to_string(value); }

const char *buildKind()
{
#if defined(_WIN64)
    return "64-bit";
#else
    return "32-bit";
#endif
}

// What the functions with arguments showed of their convention (32-bit):
// without arguments stdcall and cdecl look the same.
std::set<std::string> conventionsShown;

// The functions called so far, by name.
std::set<std::string> calledFunctions;

// Calls a driver function as LedPanel does; a fault or a misfit is a failed check.
template <typename... Params, typename... Args>
std::int32_t call(const char *name, std::int32_t (*function)(Params...), Args... args)
{
    calledFunctions.insert(name);
    const kvusb::CallReport report = kvusb::call(function, args...);
    if (report.faulted())
        check(false, std::string(name) + ": " + kvusb::faultText(report, kvusb::faultingModuleName(report)));
    else if (!report.fits())
        check(false, std::string(name) + " removed " + str(report.removedBytes) + " bytes, not 0 or "
                         + str(report.passedBytes));
    else if (kvusb::MeasuresRemovedBytes && report.passedBytes > 0)
        conventionsShown.insert(report.conventionShown());
    return report.result;
}

#define CALL(function, ...) call(#function, function, ##__VA_ARGS__)

// A field's text as LedPanel converts it; 0 (and a failed check) when invalid.
std::int32_t fieldValue(std::u16string_view text)
{
    const std::optional<std::int32_t> value = PlatformText::parseInteger(text);
    check(value.has_value(), "the field text converts");
    return value.value_or(0);
}

// The conversion behaves the same when built for Windows.
void checkFieldConversion()
{
    const struct
    {
        std::u16string_view text;
        std::int32_t value;
    } valid[] = {{u"1000", 1000}, {u"  -7", -7}, {u"$10", 16}, {u"0xFFFFFFFF", -1}, {u"-2147483648", INT32_MIN}};
    for (const auto &row : valid)
        check(PlatformText::parseInteger(row.text) == row.value, "a field text converts to " + str(row.value));
    for (std::u16string_view text : {u"", u"2147483648", u"00x1", u"1 ", u"$100000000"})
        check(!PlatformText::parseInteger(text), "an invalid field text is refused");
    check(PlatformText::invalidIntegerMessage(u"12x") == u"'12x' is not a valid integer value",
          "the failure message quotes the text as entered");
}

// The values LedPanel's fields and profile tables start with, the fields'
// texts converted as the program converts them.
TChannelParams defaultDriveSettings()
{
    TChannelParams params{};
    params.NormalCurrentMax = fieldValue(u"1000");
    params.NormalCurrentSet = fieldValue(u"10");
    params.StrobeCurrentMax = fieldValue(u"3500");
    params.StrobeRepeatCount = fieldValue(u"1");
    params.StrobeProfile[0] = {200, 500000};
    params.StrobeProfile[1] = {5, 500000};
    params.TriggerCurrentMax = fieldValue(u"3500");
    params.TriggerPolarity = fieldValue(u"1");
    params.TriggerProfile[0] = {100, 200};
    params.TriggerProfile[1] = {50, 2000};
    return params;
}

std::int32_t openFirstDevice()
{
    const std::int32_t count = CALL(KVUSB_LEDDriverInitDevices);
    check(count >= 1, "InitDevices reports " + str(count) + " device(s)");
    const std::int32_t handle = CALL(KVUSB_LEDDriverOpenDevice, 0);
    check(handle > 0, "OpenDevice(0) returns handle " + str(handle));
    return handle;
}

bool isPrintable(const std::string &text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

// The library writes at most bufferSize bytes, so guard bytes past that
// size must survive both a roomy buffer and one shorter than the serial.
void checkSerialNumber(std::int32_t handle)
{
    constexpr char Guard = '\x7f';
    for (const std::int32_t size : {64, 4}) {
        std::vector<char> buffer(static_cast<std::size_t>(size) + 16, Guard);
        const std::int32_t result = CALL(KVUSB_LEDDriverSerialNumber, handle, buffer.data(), size);
        const bool guardsKept = std::all_of(buffer.begin() + size, buffer.end(), [](char c) { return c == Guard; });
        check(guardsKept, "SerialNumber(size " + str(size) + ") writes within the buffer (result " + str(result) + ")");
        if (size < 64)
            continue;
        const auto end = std::find(buffer.begin(), buffer.begin() + size, '\0');
        const std::string serial(buffer.begin(), end);
        check(result == 0 && end != buffer.begin() + size && !serial.empty() && isPrintable(serial),
              "SerialNumber gives \"" + serial + "\", zero-terminated (result " + str(result) + ")");
    }
}

void checkIdentity(std::int32_t handle)
{
    const std::int32_t channels = CALL(KVUSB_LEDDriverDeviceChannels, handle);
    check(channels >= Channel && channels <= 64, "DeviceChannels gives " + str(channels));
    const std::int32_t moduleType = CALL(KVUSB_LEDDriverDeviceModuleType, handle);
    check(moduleType >= 0 && moduleType <= 5, "DeviceModuleType gives " + str(moduleType) + " (0..5)");
}

void checkStatus(std::int32_t result, const std::string &call)
{
    check(result == 0, call + " succeeds (result " + str(result) + ")");
}

void sendDefaultDriveSettings(std::int32_t handle, const TChannelParams &params)
{
    checkStatus(CALL(KVUSB_LEDDriverSetMode, handle, Channel, ModeNormal), "SetMode(channel 1, normal)");
    checkStatus(CALL(KVUSB_LEDDriverSetNormalPara, handle, Channel, &params), "SetNormalPara with the default record");
    checkStatus(CALL(KVUSB_LEDDriverSetNormalCurrent, handle, Channel, params.NormalCurrentSet),
                "SetNormalCurrent(" + str(params.NormalCurrentSet) + ")");
    checkStatus(CALL(KVUSB_LEDDriverSetStrobePara, handle, Channel, &params), "SetStrobePara with the default record");
    checkStatus(CALL(KVUSB_LEDDriverSetTriggerPara, handle, Channel, &params), "SetTriggerPara with the default record");
}

std::int32_t voltageAt(std::int32_t handle, const std::string &setting)
{
    const std::int32_t voltage = CALL(KVUSB_LEDDriverGetLoadVoltage, handle, Channel);
    check(voltage >= 0, "GetLoadVoltage gives " + str(voltage) + " at " + setting);
    return voltage;
}

// The current reaches the library once as an argument and once inside the
// record, and the simulator's load voltage (simulator/README.md) rises with
// the current of the active mode: so the readings prove that the argument and
// the record's fields at their offsets arrive.
void checkLoadVoltage(std::int32_t handle, TChannelParams &params)
{
    const std::int32_t low = voltageAt(handle, "normal mode, 10 mA");
    checkStatus(CALL(KVUSB_LEDDriverSetNormalCurrent, handle, Channel, 500), "SetNormalCurrent(500)");
    const std::int32_t high = voltageAt(handle, "500 mA by argument");
    params.NormalCurrentSet = 200;
    checkStatus(CALL(KVUSB_LEDDriverSetNormalPara, handle, Channel, &params), "SetNormalPara with NormalCurrentSet 200");
    const std::int32_t middle = voltageAt(handle, "200 mA by record");
    params.NormalCurrentSet = 10;
    check(low < middle && middle < high, "the load voltage rises with the current: " + str(low) + " < " + str(middle)
                                             + " < " + str(high) + " (the argument and offset 4 arrive)");

    const std::int32_t aboveMax = CALL(KVUSB_LEDDriverSetNormalCurrent, handle, Channel, params.NormalCurrentMax + 1);
    check(aboveMax < 0, "a current above the record's NormalCurrentMax (offset 0) is refused (result "
                            + str(aboveMax) + ")");

    checkStatus(CALL(KVUSB_LEDDriverSetMode, handle, Channel, ModeStrobe), "SetMode(channel 1, strobe)");
    const std::int32_t strobe = voltageAt(handle, "strobe mode, 200 mA profile peak");
    check(strobe == middle, "the strobe profile (offset 16) arrives: its 200 mA peak reads as 200 mA normal");
    checkStatus(CALL(KVUSB_LEDDriverSetMode, handle, Channel, ModeTrigger), "SetMode(channel 1, trigger)");
    const std::int32_t trigger = voltageAt(handle, "trigger mode, 100 mA profile peak");
    check(low < trigger && trigger < middle, "the trigger profile (offset 1048) arrives: its 100 mA peak reads between "
                                                 "10 mA and 200 mA");
}

void checkMaintenance(std::int32_t handle)
{
    checkStatus(CALL(KVUSB_LEDDriverStorePara, handle), "StorePara");
    checkStatus(CALL(KVUSB_LEDDriverResetDevice, handle), "ResetDevice");
    checkStatus(CALL(KVUSB_LEDDriverRestoreDefault, handle), "RestoreDefault");
    checkStatus(CALL(KVUSB_LEDDriverCloseDevice, handle), "CloseDevice");
}

// Every function of the table (DriverFunctions.h) has been called.
void checkEveryFunctionCalled()
{
    std::string uncalled;
#define UNCALLED(name, bytes, parameters, arguments)                                                                 \
    if (calledFunctions.count(#name) == 0)                                                                           \
        uncalled += " " #name;
    KVUSB_DRIVER_FUNCTIONS(UNCALLED)
#undef UNCALLED
    check(uncalled.empty(), "every one of the 15 functions was called" + (uncalled.empty() ? "" : ", but" + uncalled));
}

std::string iconSizes(const BYTE *group)
{
    // GRPICONDIR: reserved, type, count, then 14-byte entries whose first
    // byte is the width (0 meaning 256).
    WORD count = 0;
    std::memcpy(&count, group + 4, sizeof count);
    std::string sizes;
    for (WORD i = 0; i < count; ++i) {
        const int width = group[6 + 14 * i];
        sizes += " " + std::to_string(width == 0 ? 256 : width);
    }
    return sizes;
}

void checkIcon()
{
    HMODULE self = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(self, L"IDI_ICON1", MAKEINTRESOURCEW(14)); // RT_GROUP_ICON
    check(found != nullptr, "the program carries the icon group IDI_ICON1");
    if (found == nullptr)
        return;
    const auto *group = static_cast<const BYTE *>(LockResource(LoadResource(self, found)));
    const std::string sizes = iconSizes(group);
    check(sizes.find(" 16") != std::string::npos && sizes.find(" 32") != std::string::npos
              && sizes.find(" 256") != std::string::npos,
          "the icon has the sizes" + sizes);
    for (const int size : {16, 32, 48}) {
        HANDLE icon = LoadImageW(self, L"IDI_ICON1", IMAGE_ICON, size, size, 0);
        check(icon != nullptr, "Windows loads the icon at " + std::to_string(size) + " pixels");
        if (icon != nullptr)
            DestroyIcon(static_cast<HICON>(icon));
    }
}

}

// With an argument ("stdcall" or "cdecl or register", 32-bit only), also
// checks that every function with arguments showed that convention.
int main(int argc, char **argv)
{
    std::printf("%s, every call through kvusb::call\n", buildKind());
    std::printf("  record of %u bytes: ChannelRecord.h's offset checks hold for this compiler\n",
                static_cast<unsigned>(sizeof(TChannelParams)));

    checkFieldConversion();
    TChannelParams params = defaultDriveSettings();
    const TChannelParams sent = params;
    const std::int32_t handle = openFirstDevice();
    checkSerialNumber(handle);
    checkIdentity(handle);
    sendDefaultDriveSettings(handle, params);
    checkLoadVoltage(handle, params);
    checkMaintenance(handle);
    check(std::memcmp(&params, &sent, sizeof params) == 0, "the library left the record as it was sent");
    checkEveryFunctionCalled();
    checkIcon();
    if (argc > 1) {
        const std::set<std::string> expected{argv[1]};
        std::string shown;
        for (const std::string &convention : conventionsShown)
            shown += (shown.empty() ? "" : ", ") + convention;
        check(kvusb::MeasuresRemovedBytes && conventionsShown == expected,
              "the DLL's functions with arguments showed: " + shown + " (expected " + argv[1] + ")");
    }

    std::printf("%s\n", failureCount == 0 ? "all checks hold" : (std::to_string(failureCount) + " check(s) failed").c_str());
    return failureCount == 0 ? 0 : 1;
}
