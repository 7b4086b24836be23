#include "DriverCall.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace kvusb {

namespace {

constexpr std::uint32_t AccessViolation = 0xC0000005;

struct CaughtFault
{
    std::uint32_t code;
    const char *name; // the platform's name for it, as the text begins
};

// The exceptions the call routines catch (CallRoutine32.asm lists the same
// codes). A stack overflow is not among them: after one the thread's stack
// has no guard page left, so the program is not kept running on it.
constexpr CaughtFault CaughtFaults[] = {
    {AccessViolation, "Access violation"},
    {0xC000001D, "Illegal instruction"},
    {0xC0000094, "Division by zero"},
    {0xC0000095, "Integer overflow"},
    {0xC0000096, "Privileged instruction"},
    {0x80000003, "Breakpoint"},
};

std::string hexAddress(std::uintptr_t address, int pointerBytes)
{
    char text[2 * sizeof(unsigned long long) + 1];
    std::snprintf(text, sizeof text, "%0*llX", 2 * pointerBytes, static_cast<unsigned long long>(address));
    return text;
}

const CaughtFault *caughtFault(std::uint32_t code)
{
    for (const CaughtFault &fault : CaughtFaults)
        if (fault.code == code)
            return &fault;
    return nullptr;
}

const char *faultName(std::uint32_t code)
{
    const CaughtFault *fault = caughtFault(code);
    return fault ? fault->name : "Exception";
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

#else

std::string faultingModuleName(const CallReport &) { return {}; }

#endif

} // namespace kvusb

#if defined(_WIN64)

extern "C" void kvusb_call_guarded_resume();

// The language handler of kvusb_call_guarded's frame (CallGuard64.asm). It
// sees only what the library's own frames left unhandled; it notes the
// exception and unwinds to the routine's resume point, which restores the
// caller's registers as the library's unwind data describe them.
extern "C" EXCEPTION_DISPOSITION kvusb_call_fault_handler(EXCEPTION_RECORD *record, void *frame, CONTEXT *context,
                                                           DISPATCHER_CONTEXT *dispatcher)
{
    if ((record->ExceptionFlags & EXCEPTION_UNWIND) != 0 || !kvusb::caughtFault(record->ExceptionCode))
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
