#include "DriverCall.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace kvusb {

namespace {

constexpr std::uint32_t AccessViolation = 0xC0000005;
constexpr std::uint32_t IllegalInstruction = 0xC000001D;
constexpr std::uint32_t IntegerDivideByZero = 0xC0000094;
constexpr std::uint32_t PrivilegedInstruction = 0xC0000096;

std::string hexAddress(std::uintptr_t address, int pointerBytes)
{
    char text[2 * sizeof(unsigned long long) + 1];
    std::snprintf(text, sizeof text, "%0*llX", 2 * pointerBytes, static_cast<unsigned long long>(address));
    return text;
}

const char *faultName(std::uint32_t code)
{
    switch (code) {
    case AccessViolation:
        return "Access violation";
    case IllegalInstruction:
        return "Illegal instruction";
    case IntegerDivideByZero:
        return "Division by zero";
    case PrivilegedInstruction:
        return "Privileged instruction";
    default:
        return "Exception";
    }
}

const char *accessName(std::uintptr_t kind)
{
    switch (kind) {
    case 0:
        return "Read";
    case 1:
        return "Write";
    default:
        return "Execution";
    }
}

} // namespace

CallReport reportOf(std::int32_t result, int argumentCount, const KvusbRawCall &raw)
{
    CallReport report;
    report.result = result;
    report.passedBytes = 4 * argumentCount;
    report.removedBytes = raw.removedBytes;
    report.faultCode = raw.faultCode;
    report.faultAddress = raw.faultAddress;
    report.accessKind = raw.accessKind;
    report.accessAddress = raw.accessAddress;
    return report;
}

std::string faultText(const CallReport &report, const std::string &moduleName, int pointerBytes)
{
    std::string text = std::string(faultName(report.faultCode)) + " at address "
                       + hexAddress(report.faultAddress, pointerBytes);
    if (!moduleName.empty())
        text += " in module '" + moduleName + "'";
    if (report.faultCode == AccessViolation)
        text += std::string(". ") + accessName(report.accessKind) + " of address "
                + hexAddress(report.accessAddress, pointerBytes);
    return text;
}

#if defined(_WIN32)

std::string faultingModuleName(const CallReport &report)
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(report.faultAddress), &module))
        return {};
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return {};
    const wchar_t *name = path;
    for (const wchar_t *c = path; *c != L'\0'; ++c)
        if (*c == L'\\' || *c == L'/')
            name = c + 1;
    const int size = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

#else

std::string faultingModuleName(const CallReport &) { return {}; }

#endif

} // namespace kvusb

#if defined(_WIN64)

extern "C" void kvusb_call_guarded_resume();

namespace {

bool isHardwareFault(DWORD code)
{
    return code == EXCEPTION_ACCESS_VIOLATION || code == EXCEPTION_INT_DIVIDE_BY_ZERO
           || code == EXCEPTION_ILLEGAL_INSTRUCTION || code == EXCEPTION_PRIV_INSTRUCTION;
}

} // namespace

// The language handler of kvusb_call_guarded's frame (CallGuard64.asm). It
// sees only what the library's own frames left unhandled; it notes the
// exception and unwinds to the routine's resume point, which restores the
// caller's registers as the library's unwind data describe them.
extern "C" EXCEPTION_DISPOSITION kvusb_call_fault_handler(EXCEPTION_RECORD *record, void *frame, CONTEXT *context,
                                                           DISPATCHER_CONTEXT *dispatcher)
{
    if ((record->ExceptionFlags & EXCEPTION_UNWIND) != 0 || !isHardwareFault(record->ExceptionCode))
        return ExceptionContinueSearch;
    // The routine keeps its report pointer in its home slot for R8: above
    // its 40 bytes of frame, the return address and the slots for RCX, RDX.
    KvusbRawCall *call = *reinterpret_cast<KvusbRawCall **>(static_cast<char *>(frame) + 40 + 24);
    call->faultCode = record->ExceptionCode;
    call->faultAddress = reinterpret_cast<std::uintptr_t>(record->ExceptionAddress);
    call->accessKind = record->NumberParameters >= 1 ? record->ExceptionInformation[0] : 0;
    call->accessAddress = record->NumberParameters >= 2 ? record->ExceptionInformation[1] : 0;
    RtlUnwindEx(frame, reinterpret_cast<void *>(&kvusb_call_guarded_resume), record, nullptr, context,
                dispatcher->HistoryTable);
    return ExceptionContinueSearch; // RtlUnwindEx does not return
}

#endif
