/* A driver library in place of the maker's, written in C against
 * Korvane_LEDDriver_SDK.h alone: nothing of LedPanel's own code is built or
 * linked into it, so a program that needs more from its driver library than
 * the 15 functions does not start beside it, as it would not beside the
 * maker's.
 *
 * It answers with values a test can tell from the simulator's:
 *   InitDevices 3, OpenDevice 4711 + the index, serial "KV-C-STANDIN-7",
 *   DeviceChannels 12, DeviceModuleType 5, GetLoadVoltage 24000 + the channel,
 *   every other function 0.
 * With KVUSB_STANDIN_CALLS naming a file, it appends one line per call to it,
 * with the arguments as received and, for the three record calls, the
 * section of the record that call reads, for example
 *   SetNormalPara(handle=4711, channel=1, normal={max=1000, set=10}) -> 0
 * The file is opened and closed for each line, so the lines of a program
 * that ends abruptly are there too. With KVUSB_STANDIN_FAULT=DeviceChannels,
 * DeviceChannels reads through a null pointer instead of answering, as a
 * faulty library would. */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Korvane_LEDDriver_SDK.h"

enum { FirstHandle = 4711 };
static const char Serial[] = "KV-C-STANDIN-7";

/* a + b as a 32-bit register adds them, without C's signed overflow. */
static int32_t wrappingSum(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }

static void note(const char *line)
{
    const char *path = getenv("KVUSB_STANDIN_CALLS");
    FILE *file;
    if (path == NULL || *path == '\0')
        return;
    file = fopen(path, "a");
    if (file == NULL)
        return;
    fprintf(file, "%s\n", line);
    fclose(file);
}

static int32_t answer(const char *line, int32_t result)
{
    char text[4160];
    snprintf(text, sizeof text, "%s -> %ld", line, (long)result);
    note(text);
    return result;
}

static int32_t handleCall(const char *name, int32_t handle, int32_t result)
{
    char line[128];
    snprintf(line, sizeof line, "%s(handle=%ld)", name, (long)handle);
    return answer(line, result);
}

static int32_t channelCall(const char *name, int32_t handle, int32_t channel, const char *valueName, int32_t value,
                           int32_t result)
{
    char line[192];
    snprintf(line, sizeof line, "%s(handle=%ld, channel=%ld, %s=%ld)", name, (long)handle, (long)channel, valueName,
             (long)value);
    return answer(line, result);
}

/* A profile as "[c/d, ...]" up to and with its 0/0 step. */
static void appendProfile(char *text, size_t size, const TProfileStep *steps)
{
    int i;
    strncat(text, "[", size - strlen(text) - 1);
    for (i = 0; i < KVUSB_PROFILE_STEPS; ++i) {
        char step[32];
        snprintf(step, sizeof step, "%s%ld/%ld", i == 0 ? "" : ", ", (long)steps[i].Current, (long)steps[i].Duration);
        strncat(text, step, size - strlen(text) - 1);
        if (steps[i].Current == 0 && steps[i].Duration == 0)
            break;
    }
    strncat(text, "]", size - strlen(text) - 1);
}

int32_t KVUSB_CALL KVUSB_LEDDriverInitDevices(void) { return answer("InitDevices()", 3); }

int32_t KVUSB_CALL KVUSB_LEDDriverOpenDevice(int32_t deviceIndex)
{
    char line[64];
    snprintf(line, sizeof line, "OpenDevice(index=%ld)", (long)deviceIndex);
    return answer(line, wrappingSum(FirstHandle, deviceIndex));
}

int32_t KVUSB_CALL KVUSB_LEDDriverCloseDevice(int32_t handle) { return handleCall("CloseDevice", handle, 0); }

int32_t KVUSB_CALL KVUSB_LEDDriverSerialNumber(int32_t handle, char *buffer, int32_t bufferSize)
{
    char line[128];
    if (bufferSize > 0) {
        const size_t size = (size_t)bufferSize;
        const size_t length = strlen(Serial) < size ? strlen(Serial) : size;
        memcpy(buffer, Serial, length);
        if (length < size)
            buffer[length] = '\0';
    }
    snprintf(line, sizeof line, "SerialNumber(handle=%ld, size=%ld)", (long)handle, (long)bufferSize);
    return answer(line, 0);
}

/* Whether the call is the one KVUSB_STANDIN_FAULT names. */
static int faultAsked(const char *name)
{
    const char *fault = getenv("KVUSB_STANDIN_FAULT");
    return fault != NULL && strcmp(fault, name) == 0;
}

int32_t KVUSB_CALL KVUSB_LEDDriverDeviceChannels(int32_t handle)
{
    if (faultAsked("DeviceChannels")) {
        int32_t *volatile nowhere = NULL;
        return *nowhere;
    }
    return handleCall("DeviceChannels", handle, 12);
}

int32_t KVUSB_CALL KVUSB_LEDDriverDeviceModuleType(int32_t handle)
{
    return handleCall("DeviceModuleType", handle, 5);
}

int32_t KVUSB_CALL KVUSB_LEDDriverSetMode(int32_t handle, int32_t channel, int32_t mode)
{
    return channelCall("SetMode", handle, channel, "mode", mode, 0);
}

int32_t KVUSB_CALL KVUSB_LEDDriverSetNormalPara(int32_t handle, int32_t channel, const TChannelParams *params)
{
    char line[192];
    snprintf(line, sizeof line, "SetNormalPara(handle=%ld, channel=%ld, normal={max=%ld, set=%ld})", (long)handle,
             (long)channel, (long)params->NormalCurrentMax, (long)params->NormalCurrentSet);
    return answer(line, 0);
}

int32_t KVUSB_CALL KVUSB_LEDDriverSetNormalCurrent(int32_t handle, int32_t channel, int32_t current)
{
    return channelCall("SetNormalCurrent", handle, channel, "current", current, 0);
}

/* A strobe or trigger record call: the section's maximum, its option and
 * its profile. */
static int32_t pulseCall(const char *name, int32_t handle, int32_t channel, const char *section, int32_t currentMax,
                         const char *optionName, int32_t option, const TProfileStep *profile)
{
    char line[4096];
    snprintf(line, sizeof line, "%s(handle=%ld, channel=%ld, %s={max=%ld, %s=%ld, profile=", name, (long)handle,
             (long)channel, section, (long)currentMax, optionName, (long)option);
    appendProfile(line, sizeof line, profile);
    strncat(line, "})", sizeof line - strlen(line) - 1);
    return answer(line, 0);
}

int32_t KVUSB_CALL KVUSB_LEDDriverSetStrobePara(int32_t handle, int32_t channel, const TChannelParams *params)
{
    return pulseCall("SetStrobePara", handle, channel, "strobe", params->StrobeCurrentMax, "repeat",
                     params->StrobeRepeatCount, params->StrobeProfile);
}

int32_t KVUSB_CALL KVUSB_LEDDriverSetTriggerPara(int32_t handle, int32_t channel, const TChannelParams *params)
{
    return pulseCall("SetTriggerPara", handle, channel, "trigger", params->TriggerCurrentMax, "polarity",
                     params->TriggerPolarity, params->TriggerProfile);
}

int32_t KVUSB_CALL KVUSB_LEDDriverResetDevice(int32_t handle) { return handleCall("ResetDevice", handle, 0); }

int32_t KVUSB_CALL KVUSB_LEDDriverStorePara(int32_t handle) { return handleCall("StorePara", handle, 0); }

int32_t KVUSB_CALL KVUSB_LEDDriverRestoreDefault(int32_t handle) { return handleCall("RestoreDefault", handle, 0); }

int32_t KVUSB_CALL KVUSB_LEDDriverGetLoadVoltage(int32_t handle, int32_t channel)
{
    char line[96];
    snprintf(line, sizeof line, "GetLoadVoltage(handle=%ld, channel=%ld)", (long)handle, (long)channel);
    return answer(line, wrappingSum(24000, channel));
}
