#include "DriverCall.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace kvusb {

namespace {

constexpr std::uint32_t AccessViolation = 0xC0000005;
constexpr std::uint32_t StackOverflow = 0xC00000FD;

struct KnownException
{
    std::uint32_t code;
    const char *name; // the platform's name for it, as the text begins
};

// The exceptions whose text begins with a name of their own; the call
// routines catch every exception the library leaves unhandled, and any
// other code is "External exception" with the code.
constexpr KnownException KnownExceptions[] = {
    {AccessViolation, "Access violation"},
    {0xC000001D, "Illegal instruction"},
    {0xC0000094, "Division by zero"},
    {0xC0000095, "Integer overflow"},
    {0xC0000096, "Privileged instruction"},
    {0x80000003, "Breakpoint"},
    {StackOverflow, "Stack overflow"},
};

std::string hexAddress(std::uintptr_t address, int pointerBytes)
{
    char text[2 * sizeof(unsigned long long) + 1];
    std::snprintf(text, sizeof text, "%0*llX", 2 * pointerBytes, static_cast<unsigned long long>(address));
    return text;
}

std::string faultName(std::uint32_t code)
{
    for (const KnownException &known : KnownExceptions)
        if (known.code == code)
            return known.name;
    return "External exception " + hexAddress(code, 4);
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
    std::string text = faultName(report.faultCode) + " at address "
                       + hexAddress(report.faultAddress, pointerBytes);
    if (!moduleName.empty())
        text += " in module '" + moduleName + "'";
    if (report.faultCode == AccessViolation)
        text += std::string(". ") + accessName(report.accessKind) + " of address "
                + hexAddress(report.accessAddress, pointerBytes);
    return text;
}

#if defined(_WIN32)

namespace {

// The loaded module whose image holds the address, or null: an address in
// no image (0 after a call through a null pointer, code on the heap or a
// stack) lies in no module. GetModuleHandleExW would take address 0 for a
// null name and so for the program itself.
HMODULE moduleHolding(std::uintptr_t address)
{
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(reinterpret_cast<const void *>(address), &region, sizeof region) == 0
        || region.State != MEM_COMMIT || region.Type != MEM_IMAGE)
        return nullptr;
    // An image's regions all share its base, which is its module handle.
    return static_cast<HMODULE>(region.AllocationBase);
}

} // namespace

std::string faultingModuleName(const CallReport &report)
{
    HMODULE module = moduleHolding(report.faultAddress);
    if (!module)
        return {};
    // Fails for an image the loader did not load (one mapped as data).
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

namespace {

// Whether a page of the stack between its base and "top" is a guard page.
bool guardPageBelow(std::uintptr_t base, std::uintptr_t top)
{
    MEMORY_BASIC_INFORMATION region{};
    for (std::uintptr_t at = base; at < top; at = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize) {
        if (VirtualQuery(reinterpret_cast<const void *>(at), &region, sizeof region) == 0)
            return false;
        if (region.State == MEM_COMMIT && (region.Protect & PAGE_GUARD) != 0)
            return true;
    }
    return false;
}

// Sets the guard page below the page the stack pointer is on, as the C
// runtime's _resetstkoflw does. Refused where that leaves below it less than
// the reserve's last page, which is never committed, and the guaranteed
// pages the system needs to raise the next overflow.
bool setStackGuard()
{
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const std::uintptr_t pageSize = system.dwPageSize;
    volatile char here = 0;
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(const_cast<char *>(&here), &region, sizeof region) == 0)
        return false;
    const auto base = reinterpret_cast<std::uintptr_t>(region.AllocationBase);
    const std::uintptr_t guard = (reinterpret_cast<std::uintptr_t>(&here) & ~(pageSize - 1)) - pageSize;
    ULONG guarantee = 0; // asks for the thread's guarantee without changing it
    SetThreadStackGuarantee(&guarantee);
    const std::uintptr_t guaranteedPages = (guarantee + pageSize - 1) / pageSize;
    if (guard < base + (2 + guaranteedPages) * pageSize)
        return false;
    if (guardPageBelow(base, guard + pageSize))
        return true;
    DWORD previous = 0;
    void *page = reinterpret_cast<void *>(guard);
    return VirtualAlloc(page, pageSize, MEM_COMMIT, PAGE_READWRITE) != nullptr
           && VirtualProtect(page, pageSize, PAGE_READWRITE | PAGE_GUARD, &previous) != 0;
}

} // namespace

void rearmStackGuard()
{
    if (setStackGuard())
        return;
    // The next overflow would run past the stack's end unseen: the program
    // ends now, with the overflow's code, rather than fail later without a
    // trace. The call log file already has the call's line.
    static const char reason[] = "LedPanel: a stack overflow inside the driver library left no room for the "
                                 "stack's guard page; LedPanel ends.\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), reason, sizeof reason - 1, &written, nullptr);
    TerminateProcess(GetCurrentProcess(), StackOverflow);
}

#else

std::string faultingModuleName(const CallReport &) { return {}; }

#endif

} // namespace kvusb

#if defined(_WIN64)

extern "C" void kvusb_call_guarded_resume();

// The language handler of kvusb_call_guarded's frame (CallGuard64.asm). It
// sees only what the library's own frames left unhandled, of any code; it
// notes the exception and unwinds to the routine's resume point, where the
// routine puts back the caller's registers from its own frame.
extern "C" EXCEPTION_DISPOSITION kvusb_call_fault_handler(EXCEPTION_RECORD *record, void *frame, CONTEXT *context,
                                                           DISPATCHER_CONTEXT *dispatcher)
{
    if ((record->ExceptionFlags & EXCEPTION_UNWIND) != 0)
        return ExceptionContinueSearch;
    // The routine's REPORT_SLOT, in its frame above the callee's shadow space
    // and its ten saved XMM registers.
    constexpr std::size_t ReportSlot = 192;
    KvusbRawCall *call = *reinterpret_cast<KvusbRawCall **>(static_cast<char *>(frame) + ReportSlot);
    call->faultCode = record->ExceptionCode;
    call->faultAddress = reinterpret_cast<std::uintptr_t>(record->ExceptionAddress);
    call->accessKind = record->NumberParameters >= 1 ? record->ExceptionInformation[0] : 0;
    call->accessAddress = record->NumberParameters >= 2 ? record->ExceptionInformation[1] : 0;
    RtlUnwindEx(frame, reinterpret_cast<void *>(&kvusb_call_guarded_resume), record, nullptr, context,
                dispatcher->HistoryTable);
    return ExceptionContinueSearch; // RtlUnwindEx does not return
}

#endif
