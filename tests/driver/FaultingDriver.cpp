// A stand-in driver DLL that faults and misfits where a maker's DLL might,
// for tst_faultingdriver under wine:
//   - DeviceChannels reads through address 0 on handle 0 (an access
//     violation), DeviceModuleType divides by the handle (division by zero),
//     SerialNumber calls through a null function pointer on handle 0;
//   - GetLoadVoltage adds 1 to the channel with an overflow check, which
//     channel 2147483647 fails (integer overflow: into on 32-bit, and
//     RaiseException on 64-bit, which has no into), and hits a breakpoint
//     (int3) on a negative channel; on channel 11 it calls a hand-written
//     function without unwind data that saves the callee-saved registers,
//     zeroes them and reads address 0; on channels 12, 13 and 14 it raises
//     an exception of an unknown code, a C++ one as MSVC code throws it and
//     a Delphi one;
//   - on 32-bit Windows SetMode and SetNormalPara are stdcall functions of
//     one argument fewer than LedPanel passes (they take 8 of its 12 bytes
//     off the stack), and CloseDevice one of an argument more (8 of 4);
//   - every other function answers as a one-device simulator would.
// Built with FAULTING_DRIVER_INCOMPLETE it lacks StorePara and
// GetLoadVoltage, as a DLL of another version might.
// StandInCalls() lists the functions called so far, for the test to see
// which calls a handler made.

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

#if defined(_WIN64)
#define STANDIN_CALL
#else
#define STANDIN_CALL __stdcall
#endif
#define STANDIN_EXPORT extern "C" __declspec(dllexport)

namespace {

std::string calls;

void called(const char *name)
{
    calls += calls.empty() ? "" : " ";
    calls += name;
}

std::int32_t channelCount = 4;

void writeSerial(char *buffer, std::int32_t size)
{
    static const char serial[] = "KV-0001";
    if (size >= static_cast<std::int32_t>(sizeof serial))
        std::memcpy(buffer, serial, sizeof serial);
}

#if !defined(FAULTING_DRIVER_INCOMPLETE)
// GetLoadVoltage's faults.

// Raises an integer overflow when value + 1 overflows.
void checkIncrement(std::int32_t value)
{
#if defined(_WIN64)
    std::int32_t sum = 0;
    if (__builtin_add_overflow(value, 1, &sum))
        RaiseException(EXCEPTION_INT_OVERFLOW, 0, 0, nullptr);
#else
    __asm__ volatile("addl $1, %0\n\tinto" : "+r"(value) : : "cc");
#endif
}

// What an MSVC throw and a Delphi raise pass RaiseException, in outline.
void raiseCxxException()
{
    static int thrown = 0;
    const ULONG_PTR parameters[] = {0x19930520, reinterpret_cast<ULONG_PTR>(&thrown), 0,
                                    reinterpret_cast<ULONG_PTR>(GetModuleHandleW(nullptr))};
    RaiseException(0xE06D7363, EXCEPTION_NONCONTINUABLE, sizeof(void *) == 8 ? 4 : 3, parameters);
}

void raiseDelphiException()
{
    static int object = 0;
    const ULONG_PTR parameters[] = {reinterpret_cast<ULONG_PTR>(&raiseDelphiException),
                                    reinterpret_cast<ULONG_PTR>(&object)};
    RaiseException(0x0EEDFADE, EXCEPTION_NONCONTINUABLE, 2, parameters);
}
#endif

} // namespace

// Saves the callee-saved registers, zeroes them and reads address 0, with
// no unwind data (no .seh_ directives): the unwinder takes it for a leaf.
extern "C" std::int32_t standin_pushes_and_faults();
#if defined(_WIN64)
__asm__(".text\n"
        "standin_pushes_and_faults:\n"
        "  push %rbx\n  push %rbp\n  push %rsi\n  push %rdi\n"
        "  push %r12\n  push %r13\n  push %r14\n  push %r15\n"
        "  xor %ebx, %ebx\n  xor %ebp, %ebp\n  xor %esi, %esi\n  xor %edi, %edi\n"
        "  xor %r12d, %r12d\n  xor %r13d, %r13d\n  xor %r14d, %r14d\n  xor %r15d, %r15d\n"
        "  pxor %xmm6, %xmm6\n  pxor %xmm7, %xmm7\n  pxor %xmm15, %xmm15\n"
        "  xor %eax, %eax\n  mov (%rax), %eax\n"
        "  pop %r15\n  pop %r14\n  pop %r13\n  pop %r12\n"
        "  pop %rdi\n  pop %rsi\n  pop %rbp\n  pop %rbx\n  ret\n");
#else
__asm__(".text\n"
        "_standin_pushes_and_faults:\n"
        "  push %ebx\n  push %ebp\n  push %esi\n  push %edi\n"
        "  xor %ebx, %ebx\n  xor %ebp, %ebp\n  xor %esi, %esi\n  xor %edi, %edi\n"
        "  xor %eax, %eax\n  mov (%eax), %eax\n"
        "  pop %edi\n  pop %esi\n  pop %ebp\n  pop %ebx\n  ret\n");
#endif

STANDIN_EXPORT const char *StandInCalls() { return calls.c_str(); }

STANDIN_EXPORT std::int32_t STANDIN_CALL KVUSB_LEDDriverInitDevices()
{
    called("InitDevices");
    return 1;
}

STANDIN_EXPORT std::int32_t STANDIN_CALL KVUSB_LEDDriverOpenDevice(std::int32_t)
{
    called("OpenDevice");
    return 1;
}

STANDIN_EXPORT std::int32_t STANDIN_CALL KVUSB_LEDDriverSerialNumber(std::int32_t handle, char *buffer, std::int32_t size)
{
    called("SerialNumber");
    // The open device's reader; before a device is open there is none.
    void (*volatile reader)(char *, std::int32_t) = handle == 0 ? nullptr : writeSerial;
    reader(buffer, size);
    return 0;
}

STANDIN_EXPORT std::int32_t STANDIN_CALL KVUSB_LEDDriverDeviceChannels(std::int32_t handle)
{
    called("DeviceChannels");
    const volatile std::int32_t *count = handle == 0 ? nullptr : &channelCount;
    return *count;
}

STANDIN_EXPORT std::int32_t STANDIN_CALL KVUSB_LEDDriverDeviceModuleType(std::int32_t handle)
{
    called("DeviceModuleType");
    volatile std::int32_t divisor = handle;
    return 3 / divisor;
}

#if defined(_WIN64)
// One convention on 64-bit Windows: nothing can take the wrong bytes.
STANDIN_EXPORT std::int32_t KVUSB_LEDDriverSetMode(std::int32_t, std::int32_t, std::int32_t)
{
    called("SetMode");
    return 0;
}

STANDIN_EXPORT std::int32_t KVUSB_LEDDriverSetNormalPara(std::int32_t, std::int32_t, const void *)
{
    called("SetNormalPara");
    return 0;
}

STANDIN_EXPORT std::int32_t KVUSB_LEDDriverCloseDevice(std::int32_t)
{
    called("CloseDevice");
    return 0;
}
#else
STANDIN_EXPORT std::int32_t STANDIN_CALL KVUSB_LEDDriverSetMode(std::int32_t, std::int32_t)
{
    called("SetMode");
    return 0;
}

STANDIN_EXPORT std::int32_t STANDIN_CALL KVUSB_LEDDriverSetNormalPara(std::int32_t, std::int32_t)
{
    called("SetNormalPara");
    return 0;
}

STANDIN_EXPORT std::int32_t STANDIN_CALL KVUSB_LEDDriverCloseDevice(std::int32_t, std::int32_t)
{
    called("CloseDevice");
    return 0;
}
#endif

STANDIN_EXPORT std::int32_t STANDIN_CALL KVUSB_LEDDriverSetNormalCurrent(std::int32_t, std::int32_t, std::int32_t)
{
    called("SetNormalCurrent");
    return 0;
}

STANDIN_EXPORT std::int32_t STANDIN_CALL KVUSB_LEDDriverSetStrobePara(std::int32_t, std::int32_t, const void *)
{
    called("SetStrobePara");
    return 0;
}

STANDIN_EXPORT std::int32_t STANDIN_CALL KVUSB_LEDDriverSetTriggerPara(std::int32_t, std::int32_t, const void *)
{
    called("SetTriggerPara");
    return 0;
}

STANDIN_EXPORT std::int32_t STANDIN_CALL KVUSB_LEDDriverResetDevice(std::int32_t)
{
    called("ResetDevice");
    return 0;
}

#if !defined(FAULTING_DRIVER_INCOMPLETE)
STANDIN_EXPORT std::int32_t STANDIN_CALL KVUSB_LEDDriverStorePara(std::int32_t)
{
    called("StorePara");
    return 0;
}
#endif

STANDIN_EXPORT std::int32_t STANDIN_CALL KVUSB_LEDDriverRestoreDefault(std::int32_t)
{
    called("RestoreDefault");
    return 0;
}

#if !defined(FAULTING_DRIVER_INCOMPLETE)
STANDIN_EXPORT std::int32_t STANDIN_CALL KVUSB_LEDDriverGetLoadVoltage(std::int32_t, std::int32_t channel)
{
    called("GetLoadVoltage");
    if (channel < 0)
        __debugbreak();
    switch (channel) {
    case 11:
        return standin_pushes_and_faults();
    case 12:
        RaiseException(0xE0001234, 0, 0, nullptr);
        break;
    case 13:
        raiseCxxException();
        break;
    case 14:
        raiseDelphiException();
        break;
    }
    checkIncrement(channel);
    return 3200;
}
#endif
