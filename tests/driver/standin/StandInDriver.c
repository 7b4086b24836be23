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
 * that ends abruptly are there too.
 *
 * With KVUSB_STANDIN_FAULT=Function:kind, the function named (as in the
 * lines above) misbehaves as a faulty library would, instead of answering:
 *   null-read       reads address 0
 *   write-readonly  writes to its own read-only data
 *   execute-null    calls address 0
 *   noncanonical    reads a non-canonical address (x86-64)
 *   divide          divides by zero
 *   ud2             runs an undefined instruction
 *   int3            runs a breakpoint
 *   hlt             runs a privileged instruction
 *   stack-overflow  pushes until the stack runs out
 *   libc-read       has the C library read address 0 (strlen)
 *   sleep:MS        sleeps MS milliseconds, then answers
 * KVUSB_STANDIN_FAULT=DeviceChannels alone is DeviceChannels:null-read, and
 * load:kind misbehaves in the library's constructor, while it is loaded.
 * SerialNumber misbehaves after it filled the buffer. The faults are
 * instructions written out in assembly, so that no compiler can fold or
 * trap them first; where there is no x86 assembly, the faults are not made. */

#if !defined(_WIN32)
#define _POSIX_C_SOURCE 199309L
#endif

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

#include "Korvane_LEDDriver_SDK.h"

enum { FirstHandle = 4711 };
static const char Serial[] = "KV-C-STANDIN-7";

/* a + b as a 32-bit register adds them, without C's signed overflow. */
static int32_t wrappingSum(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define KVUSB_STANDIN_X86 1
#endif

static void sleepFor(long milliseconds)
{
#if defined(_WIN32)
    Sleep((DWORD)milliseconds);
#else
    struct timespec time;
    time.tv_sec = milliseconds / 1000;
    time.tv_nsec = (milliseconds % 1000) * 1000000L;
    nanosleep(&time, NULL);
#endif
}

#if defined(KVUSB_STANDIN_X86)
static void makeFault(const char *kind)
{
    if (strcmp(kind, "null-read") == 0) {
        int value;
        __asm__ __volatile__("movl (%1), %0" : "=r"(value) : "r"((const void *)0) : "memory");
        (void)value;
    } else if (strcmp(kind, "write-readonly") == 0) {
        __asm__ __volatile__("movb $0x21, (%0)" : : "r"(Serial) : "memory");
    } else if (strcmp(kind, "execute-null") == 0) {
        __asm__ __volatile__("call *%0" : : "r"((const void *)0) : "memory");
#if defined(__x86_64__)
    } else if (strcmp(kind, "noncanonical") == 0) {
        int value;
        __asm__ __volatile__("movl (%1), %0" : "=r"(value) : "r"(0x8000000000000000ull) : "memory");
        (void)value;
#endif
    } else if (strcmp(kind, "divide") == 0) {
        unsigned value = 1;
        __asm__ __volatile__("xorl %%edx, %%edx\n\tdivl %1" : "+a"(value) : "r"(0u) : "edx");
    } else if (strcmp(kind, "ud2") == 0) {
        __asm__ __volatile__("ud2");
    } else if (strcmp(kind, "int3") == 0) {
        __asm__ __volatile__("int3");
    } else if (strcmp(kind, "hlt") == 0) {
        __asm__ __volatile__("hlt");
    } else if (strcmp(kind, "stack-overflow") == 0) {
#if defined(__x86_64__)
        __asm__ __volatile__("1: pushq %%rax\n\tjmp 1b" : : : "memory");
#else
        __asm__ __volatile__("1: pushl %%eax\n\tjmp 1b" : : : "memory");
#endif
    } else if (strcmp(kind, "libc-read") == 0) {
        const char *volatile nowhere = NULL;
        printf("%lu\n", (unsigned long)strlen(nowhere));
    }
}
#else
static void makeFault(const char *kind) { (void)kind; }
#endif

/* Misbehaves as KVUSB_STANDIN_FAULT asks, if it names the function of the
 * call's line. */
static void faultIfAsked(const char *line)
{
    const char *fault = getenv("KVUSB_STANDIN_FAULT");
    const size_t length = strcspn(line, "(");
    const char *kind;
    if (fault == NULL || strncmp(fault, line, length) != 0)
        return;
    if (fault[length] == '\0')
        kind = "null-read";
    else if (fault[length] == ':')
        kind = fault + length + 1;
    else
        return;
    if (strncmp(kind, "sleep:", 6) == 0)
        sleepFor(strtol(kind + 6, NULL, 10));
    else
        makeFault(kind);
}

#if defined(__GNUC__)
static void __attribute__((constructor)) faultWhileLoadedIfAsked(void) { faultIfAsked("load()"); }
#endif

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
    faultIfAsked(line);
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

int32_t KVUSB_CALL KVUSB_LEDDriverDeviceChannels(int32_t handle)
{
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
