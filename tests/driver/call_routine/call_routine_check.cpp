// Checks the driver call routines on their own, under wine: kvusb_call_any
// (src/driver/CallRoutine32.asm) on 32-bit Windows, kvusb_call_guarded
// (src/driver/CallGuard64.asm) on 64-bit. Every call goes through a harness
// (Harness32.asm, Harness64.asm) that gives the callee-saved registers
// distinctive values and reports what the routine left of the caller's
// state; the callees are compiled code in each convention, and assembly
// where a callee misfits the stack or faults. Prints one line per case and
// exits with 1 when any failed.

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "DriverCall.h"

namespace {

#if defined(_WIN64)
constexpr bool Is32Bit = false;
constexpr int SavedRegisterCount = 8;
const char *const SavedRegisterNames[SavedRegisterCount] = {"RBX", "RSI", "RDI", "RBP", "R12", "R13", "R14", "R15"};
constexpr int SavedXmmCount = 10; // XMM6..XMM15
#else
constexpr bool Is32Bit = true;
constexpr int SavedRegisterCount = 4;
const char *const SavedRegisterNames[SavedRegisterCount] = {"EBX", "ESI", "EDI", "EBP"};
#endif

// An argument slot as the routine takes it: 32 bits on 32-bit, 64 on 64-bit.
using Word = std::uintptr_t;
using Arguments = std::array<Word, 3>;

// The file the callees are in, which a fault's text names.
constexpr char ProgramFile[] = "call_routine_check.exe";
// What handles_own_fault returns once its own handler resumed it.
constexpr std::int32_t OwnFaultResult = 0x5E1F;

} // namespace

// The harness's record (its offsets are repeated in the harness's source).
struct HarnessRun
{
    const void *function;
    const Word *args;
#if !defined(_WIN64)
    Word count;
#endif
    KvusbRawCall *call;
#if !defined(_WIN64)
    Word skew;                    // bytes the harness lowers ESP by, misaligning the routine's entry
#endif
    Word marks[SavedRegisterCount]; // the callee-saved registers' values for the call
    std::int32_t result;
    Word after[SavedRegisterCount]; // and after it
    std::intptr_t stackMoved;     // the stack pointer after the call minus before it
    Word directionFlag;           // set after the call
    Word guardsKept;              // the words above the routine's arguments survived
#if !defined(_WIN64)
    Word sehKept;                 // fs:[0] is as before the call
#else
    std::uint64_t xmmMarks[SavedXmmCount][2]; // XMM6..XMM15 for the call
    std::uint64_t xmmAfter[SavedXmmCount][2]; // and after it
#endif
};
static_assert(offsetof(HarnessRun, guardsKept) == (Is32Bit ? 64 : 176), "the harness reads this layout");
#if defined(_WIN64)
static_assert(offsetof(HarnessRun, xmmAfter) == 344, "the harness reads this layout");
#endif

extern "C" {

void harness_call(HarnessRun *run);

// Assembly callees; only their addresses are used.
#define ASSEMBLY_CALLEE(name) extern const char name[]
#define FAULTING_CALLEE(name)                                                                                        \
    ASSEMBLY_CALLEE(fault_##name);                                                                                 \
    ASSEMBLY_CALLEE(fault_##name##_at);                                                                            \
    ASSEMBLY_CALLEE(fault_##name##_end)
FAULTING_CALLEE(read);
FAULTING_CALLEE(write);
FAULTING_CALLEE(divide);
FAULTING_CALLEE(illegal);
FAULTING_CALLEE(privileged);
FAULTING_CALLEE(null_call);
FAULTING_CALLEE(breakpoint);
FAULTING_CALLEE(pushed);
#if defined(_WIN64)
FAULTING_CALLEE(leaf);
#else
FAULTING_CALLEE(overflow);
#endif
ASSEMBLY_CALLEE(handles_own_fault);
ASSEMBLY_CALLEE(handles_own_fault_at);
ASSEMBLY_CALLEE(handles_own_fault_resume);
#if !defined(_WIN64)
ASSEMBLY_CALLEE(stdcall4_writes_fourth);
ASSEMBLY_CALLEE(alignment_and_gap);
#endif

} // extern "C"

namespace {

int ownHandlerRuns = 0;

} // namespace

// handles_own_fault's exception handler: resumes it after its read of
// address 0, and leaves every other exception to the next handler.
extern "C" EXCEPTION_DISPOSITION own_fault_handler(EXCEPTION_RECORD *record, void *, CONTEXT *context, void *)
{
    if ((record->ExceptionFlags & EXCEPTION_UNWIND) != 0 || record->ExceptionAddress != handles_own_fault_at)
        return ExceptionContinueSearch;
    ++ownHandlerRuns;
#if defined(_WIN64)
    context->Rip = reinterpret_cast<DWORD64>(handles_own_fault_resume);
#else
    context->Eip = reinterpret_cast<DWORD>(handles_own_fault_resume);
#endif
    return ExceptionContinueExecution;
}

namespace {

// An order-sensitive mix of a callee's salt and arguments: a missing,
// swapped or wrong argument changes it.
template <typename... Words>
std::int32_t folded(std::uint32_t salt, Words... words)
{
    std::uint32_t value = salt;
    ((value = value * 0x9E3779B1u + static_cast<std::uint32_t>(words)), ...);
    return static_cast<std::int32_t>(value);
}

// Callees of 0 to 3 arguments in one convention, each returning the mix of
// its own salt and what it received.
#define CALLEES(space, attribute, salt)                                                                             \
    namespace space {                                                                                              \
    constexpr std::uint32_t Salt = salt;                                                                           \
    std::int32_t attribute take0() { return folded(Salt); }                                                       \
    std::int32_t attribute take1(Word a) { return folded(Salt + 1, a); }                                          \
    std::int32_t attribute take2(Word a, Word b) { return folded(Salt + 2, a, b); }                               \
    std::int32_t attribute take3(Word a, Word b, Word c) { return folded(Salt + 3, a, b, c); }                    \
    const void *const takes[4] = {reinterpret_cast<const void *>(take0), reinterpret_cast<const void *>(take1),    \
                                  reinterpret_cast<const void *>(take2), reinterpret_cast<const void *>(take3)};   \
    }

#if defined(_WIN64)
CALLEES(x64Callees, , 0x6400)
#else
CALLEES(stdcallCallees, __attribute__((stdcall)), 0x5100)
CALLEES(cdeclCallees, __attribute__((cdecl)), 0xCDE0)
CALLEES(regparmCallees, __attribute__((regparm(3))), 0x8E60)
#endif

const Arguments Distinct = {0x01020304, 0x10203040, 0x7F00FF01};

std::int32_t expectedFold(std::uint32_t salt, unsigned count)
{
    switch (count) {
    case 0:
        return folded(salt);
    case 1:
        return folded(salt + 1, Distinct[0]);
    case 2:
        return folded(salt + 2, Distinct[0], Distinct[1]);
    default:
        return folded(salt + 3, Distinct[0], Distinct[1], Distinct[2]);
    }
}

std::string hex(std::uintptr_t value, int digits = 2 * sizeof(void *))
{
    char text[2 * sizeof(unsigned long long) + 1];
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

std::uintptr_t addressOf(const void *p) { return reinterpret_cast<std::uintptr_t>(p); }

int failureCount = 0;

// One case: the problems found, printed as one line.
class Case
{
public:
    explicit Case(std::string name) : name_(std::move(name)) {}
    Case(const Case &) = delete;
    Case &operator=(const Case &) = delete;
    ~Case()
    {
        std::string line = (problems_.empty() ? "  ok   " : "  FAIL ") + name_;
        for (std::size_t i = 0; i < problems_.size(); ++i)
            line += (i == 0 ? ": " : "; ") + problems_[i];
        std::printf("%s\n", line.c_str());
        std::fflush(stdout); // all lines so far, should a later case end the program
        if (!problems_.empty())
            ++failureCount;
    }

    void expect(bool holds, const std::string &problem)
    {
        if (!holds)
            problems_.push_back(problem);
    }
    void add(const std::vector<std::string> &problems)
    {
        problems_.insert(problems_.end(), problems.begin(), problems.end());
    }

private:
    std::string name_;
    std::vector<std::string> problems_;
};

// What a call through the routine returned and reported, and what it broke
// of the caller's state.
struct Outcome
{
    std::int32_t result = 0;
    KvusbRawCall raw{};
    std::vector<std::string> broken;
};

constexpr std::int32_t Unwritten = 0x55555555;

Word markOf(int index)
{
    return static_cast<Word>(0x5A5A5A5A00000000ull >> (Is32Bit ? 32 : 0)) + 0x1111u * (index + 1);
}

void noteBrokenState(const HarnessRun &run, const Arguments &args, const Arguments &sent, Outcome &outcome)
{
    for (int i = 0; i < SavedRegisterCount; ++i)
        if (run.after[i] != run.marks[i])
            outcome.broken.push_back(std::string(SavedRegisterNames[i]) + " came back as " + hex(run.after[i]));
    if (run.stackMoved != 0)
        outcome.broken.push_back(std::string(Is32Bit ? "ESP" : "RSP") + " moved by " + std::to_string(run.stackMoved));
    if (run.directionFlag != 0)
        outcome.broken.push_back("the direction flag came back set");
    if (run.guardsKept == 0)
        outcome.broken.push_back("the caller's stack above the call was overwritten");
    if (args != sent)
        outcome.broken.push_back("the argument array was changed");
#if !defined(_WIN64)
    if (run.sehKept == 0)
        outcome.broken.push_back("fs:[0] was not restored");
#else
    for (int i = 0; i < SavedXmmCount; ++i)
        if (run.xmmAfter[i][0] != run.xmmMarks[i][0] || run.xmmAfter[i][1] != run.xmmMarks[i][1])
            outcome.broken.push_back("XMM" + std::to_string(6 + i) + " came back as " + hex(run.xmmAfter[i][1])
                                     + hex(run.xmmAfter[i][0]));
#endif
}

// Calls "function" through the routine with "count" of "args" (64-bit: all
// three, in RCX, RDX, R8), the routine's own entry "skew" bytes off the
// caller's alignment (32-bit).
Outcome callThroughRoutine(const void *function, const Arguments &sent, unsigned count, unsigned skew = 0)
{
    Arguments args = sent;
    Outcome outcome;
    outcome.raw.removedBytes = Unwritten;
    HarnessRun run{};
    run.function = function;
    run.args = args.data();
    run.call = &outcome.raw;
#if !defined(_WIN64)
    run.count = count;
    run.skew = skew;
#else
    (void)count;
    (void)skew;
#endif
    for (int i = 0; i < SavedRegisterCount; ++i)
        run.marks[i] = markOf(i);
#if defined(_WIN64)
    for (int i = 0; i < SavedXmmCount; ++i) {
        run.xmmMarks[i][0] = markOf(i) ^ 0x00FF00FF00FF00FFull;
        run.xmmMarks[i][1] = ~markOf(i);
    }
#endif
    harness_call(&run);
    outcome.result = run.result;
    noteBrokenState(run, args, sent, outcome);
    return outcome;
}

void expectRemoved(Case &c, const Outcome &outcome, std::int32_t bytes)
{
    if (kvusb::MeasuresRemovedBytes)
        c.expect(outcome.raw.removedBytes == bytes, "reported " + std::to_string(outcome.raw.removedBytes)
                                                        + " bytes removed, not " + std::to_string(bytes));
}

void expectNoFault(Case &c, const Outcome &outcome)
{
    c.expect(outcome.raw.faultCode == 0, "reported fault " + hex(outcome.raw.faultCode, 8));
}

void expectResult(Case &c, const Outcome &outcome, std::int32_t expected)
{
    c.expect(outcome.result == expected, "returned " + hex(static_cast<std::uint32_t>(outcome.result), 8) + ", not "
                                             + hex(static_cast<std::uint32_t>(expected), 8));
}

struct CalleeSet
{
    const char *convention;
    const void *const *takes;
    std::uint32_t salt;
    bool calleeRemoves;
};

#if defined(_WIN64)
const CalleeSet CalleeSets[] = {{"x64", x64Callees::takes, x64Callees::Salt, false}};
#else
const CalleeSet CalleeSets[] = {{"stdcall", stdcallCallees::takes, stdcallCallees::Salt, true},
                                {"cdecl", cdeclCallees::takes, cdeclCallees::Salt, false},
                                {"regparm(3)", regparmCallees::takes, regparmCallees::Salt, false}};
#endif

// Every convention with 0 to 3 arguments: the arguments arrive, the
// result comes back, the callee's removal is measured and the caller's
// state is whole.
void checkConventions()
{
    for (const CalleeSet &set : CalleeSets)
        for (unsigned count = 0; count <= 3; ++count) {
            Case c(std::string(set.convention) + " callee of " + std::to_string(count) + " argument(s)");
            const Outcome outcome = callThroughRoutine(set.takes[count], Distinct, count);
            expectResult(c, outcome, expectedFold(set.salt, count));
            expectRemoved(c, outcome, set.calleeRemoves ? static_cast<std::int32_t>(4 * count) : 0);
            expectNoFault(c, outcome);
            c.add(outcome.broken);
        }
}

// A normal call, after a fault or a handled exception.
void expectNormalCallWorks(Case &c)
{
    const CalleeSet &set = CalleeSets[0];
    const Outcome outcome = callThroughRoutine(set.takes[3], Distinct, 3);
    c.expect(outcome.result == expectedFold(set.salt, 3), "the next call returned a wrong result");
    if (kvusb::MeasuresRemovedBytes)
        c.expect(outcome.raw.removedBytes == (set.calleeRemoves ? 12 : 0), "the next call reported a wrong removal");
    c.expect(outcome.raw.faultCode == 0, "the next call reported a fault");
    for (const std::string &problem : outcome.broken)
        c.add({"in the next call, " + problem});
}

#if !defined(_WIN64)

struct MisfitRow
{
    const char *what;
    const void *callee;
    unsigned count;
    std::int32_t removes;
    std::int32_t result;
};

// Callees that take more or fewer bytes than they were given: the routine
// measures what they removed and keeps the caller's stack whole.
void checkMisfits()
{
    const MisfitRow rows[] = {
        {"a stdcall callee of 2 arguments given 3", stdcallCallees::takes[2], 3, 8,
         expectedFold(stdcallCallees::Salt, 2)},
        {"a stdcall callee of 4 arguments given 3, writing its 4th", stdcall4_writes_fourth, 3, 16,
         static_cast<std::int32_t>(Distinct[0])},
        {"a stdcall callee of 4 arguments given none, writing its 4th", stdcall4_writes_fourth, 0, 16, 0},
    };
    for (const MisfitRow &row : rows) {
        Case c(row.what);
        const Outcome outcome = callThroughRoutine(row.callee, Distinct, row.count);
        expectResult(c, outcome, row.result);
        expectRemoved(c, outcome, row.removes);
        expectNoFault(c, outcome);
        c.add(outcome.broken);
    }
}

// Whatever the caller's alignment, the callee is entered with ESP + 4 a
// multiple of 16 and zeroes above its arguments.
void checkAlignmentAndGap()
{
    constexpr std::int32_t Aligned = 1, GapZeroed = 2;
    for (unsigned count = 0; count <= 3; ++count)
        for (unsigned skew : {0u, 4u, 8u, 12u}) {
            Case c("a callee of " + std::to_string(count) + " argument(s), the caller " + std::to_string(skew)
                   + " bytes off 16, is entered aligned with 16 zeroed bytes above them");
            const Arguments args = {count, ~Word{0}, ~Word{0}};
            const Outcome outcome = callThroughRoutine(alignment_and_gap, args, count, skew);
            c.expect((outcome.result & Aligned) != 0, "ESP + 4 at entry was not a multiple of 16");
            c.expect((outcome.result & GapZeroed) != 0, "the 16 bytes above the arguments were not zero");
            expectRemoved(c, outcome, 0);
            c.add(outcome.broken);
        }
}

#endif

// Raises STATUS_INTEGER_OVERFLOW in software, as code without into (all
// 64-bit code) must.
std::int32_t raisesOverflow(Word)
{
    RaiseException(0xC0000095, 0, 0, nullptr);
    return 0;
}

// Software exceptions raised as compilers' runtimes raise them: an unknown
// code; a C++ exception as MSVC's _CxxThrowException raises it (magic
// number, object, throw information and, on 64-bit, the image base); a
// Delphi exception (address, object).
std::int32_t raisesUnknownCode(Word)
{
    RaiseException(0xE0001234, 0, 0, nullptr);
    return 0;
}

std::int32_t raisesCxxException(Word)
{
    static int thrown = 0;
    const ULONG_PTR parameters[] = {0x19930520, reinterpret_cast<ULONG_PTR>(&thrown), 0,
                                    reinterpret_cast<ULONG_PTR>(GetModuleHandleW(nullptr))};
    RaiseException(0xE06D7363, EXCEPTION_NONCONTINUABLE, Is32Bit ? 3 : 4, parameters);
    return 0;
}

std::int32_t raisesDelphiException(Word)
{
    static int object = 0;
    const ULONG_PTR parameters[] = {reinterpret_cast<ULONG_PTR>(&raisesDelphiException),
                                    reinterpret_cast<ULONG_PTR>(&object)};
    RaiseException(0x0EEDFADE, EXCEPTION_NONCONTINUABLE, 2, parameters);
    return 0;
}

// Where a row's fault must be reported.
enum class Where
{
    Instruction,    // at the faulting instruction "at" (address 0 where the callee called it)
    Trap,           // at "at" or just after it: a trap leaves EIP after the instruction,
                    // which wine reports; Windows backs up to the instruction
    RaiseException, // inside RaiseException, in the system DLL that has it
};

struct FaultRow
{
    const char *what;
    const void *callee;
    const void *at;
    const void *end;
    Where where;
    std::uint32_t code;
    const char *name;   // as the fault's text begins
    const char *access; // an access violation's kind, as its text says it
    Word accessKind;
};

const FaultRow FaultRows[] = {
    {"reads address 0", fault_read, fault_read_at, fault_read_end, Where::Instruction, 0xC0000005, "Access violation",
     "Read", 0},
    {"writes address 0", fault_write, fault_write_at, fault_write_end, Where::Instruction, 0xC0000005,
     "Access violation", "Write", 1},
    {"divides by zero", fault_divide, fault_divide_at, fault_divide_end, Where::Instruction, 0xC0000094,
     "Division by zero", nullptr, 0},
    {"runs ud2", fault_illegal, fault_illegal_at, fault_illegal_end, Where::Instruction, 0xC000001D,
     "Illegal instruction", nullptr, 0},
    {"runs hlt", fault_privileged, fault_privileged_at, fault_privileged_end, Where::Instruction, 0xC0000096,
     "Privileged instruction", nullptr, 0},
    // Address 0 lies in no module: the text names none, not the program.
    {"calls address 0", fault_null_call, nullptr, fault_null_call_end, Where::Instruction, 0xC0000005,
     "Access violation", "Execution", 8},
    // Reported at the int3 itself, not after it, and not resumed.
    {"runs int3", fault_breakpoint, fault_breakpoint_at, fault_breakpoint_end, Where::Instruction, 0x80000003,
     "Breakpoint", nullptr, 0},
    {"raises an integer overflow with RaiseException", reinterpret_cast<const void *>(raisesOverflow), nullptr,
     nullptr, Where::RaiseException, 0xC0000095, "Integer overflow", nullptr, 0},
    // Any code the callee leaves unhandled is reported, by its number.
    {"raises an unknown code with RaiseException", reinterpret_cast<const void *>(raisesUnknownCode), nullptr,
     nullptr, Where::RaiseException, 0xE0001234, "External exception E0001234", nullptr, 0},
    {"throws a C++ exception as MSVC code does", reinterpret_cast<const void *>(raisesCxxException), nullptr,
     nullptr, Where::RaiseException, 0xE06D7363, "External exception E06D7363", nullptr, 0},
    {"raises a Delphi exception", reinterpret_cast<const void *>(raisesDelphiException), nullptr, nullptr,
     Where::RaiseException, 0x0EEDFADE, "External exception 0EEDFADE", nullptr, 0},
    // Saved its caller's registers and zeroed them: on 64-bit without unwind
    // data, so that only the routine's own saves can give them back.
    {"saves the callee-saved registers, zeroes them and reads address 0", fault_pushed, fault_pushed_at,
     fault_pushed_end, Where::Instruction, 0xC0000005, "Access violation", "Read", 0},
#if defined(_WIN64)
    // Found by its return address alone, as the unwinder takes a function without unwind data.
    {"has no unwind data and reads address 0", fault_leaf, fault_leaf_at, fault_leaf_end, Where::Instruction,
     0xC0000005, "Access violation", "Read", 0},
#else
    {"runs into with the overflow flag set", fault_overflow, fault_overflow_at, fault_overflow_end, Where::Trap,
     0xC0000095, "Integer overflow", nullptr, 0},
#endif
};

// The DLL whose RaiseException raises the exception: KernelBase.dll since
// Windows 7 (and in wine), kernel32.dll before.
HMODULE raisingModule()
{
    HMODULE kernelBase = GetModuleHandleW(L"kernelbase.dll");
    return kernelBase ? kernelBase : GetModuleHandleW(L"kernel32.dll");
}

HMODULE loadedModuleAt(std::uintptr_t address)
{
    HMODULE module = nullptr;
    if (address == 0
        || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               reinterpret_cast<LPCWSTR>(address), &module))
        return nullptr;
    return module;
}

std::string fileNameOf(HMODULE module)
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    const std::string full(path, length < MAX_PATH ? length : 0);
    return full.substr(full.find_last_of("\\/") + 1);
}

bool addressFits(const FaultRow &row, std::uintptr_t address)
{
    switch (row.where) {
    case Where::Instruction:
        return address == addressOf(row.at);
    case Where::Trap:
        return address == addressOf(row.at) || address == addressOf(row.at) + 1;
    case Where::RaiseException:
        return loadedModuleAt(address) == raisingModule();
    }
    return false;
}

std::string expectedAddress(const FaultRow &row)
{
    switch (row.where) {
    case Where::Instruction:
        return hex(addressOf(row.at)) + (row.at ? ", the faulting instruction" : "");
    case Where::Trap:
        return hex(addressOf(row.at)) + " or the next byte, at or after the trapping instruction";
    case Where::RaiseException:
        return "one inside " + fileNameOf(raisingModule());
    }
    return {};
}

std::string expectedFaultText(const FaultRow &row, std::uintptr_t address)
{
    std::string text = std::string(row.name) + " at address " + hex(address);
    if (row.where == Where::RaiseException)
        text += " in module '" + fileNameOf(raisingModule()) + "'";
    else if (row.at != nullptr)
        text += std::string(" in module '") + ProgramFile + "'";
    if (row.access != nullptr)
        text += std::string(". ") + row.access + " of address " + hex(0);
    return text;
}

// A callee that faults (the assembly ones with every callee-saved register
// clobbered and the direction flag set): the routine returns 0 with the
// exception's details, the caller's state whole, and the next call works.
void checkFaults()
{
    for (const FaultRow &row : FaultRows) {
        Case c(std::string("a callee that ") + row.what + " is reported as " + hex(row.code, 8));
        const Outcome outcome = callThroughRoutine(row.callee, Distinct, 1);
        const KvusbRawCall &raw = outcome.raw;
        expectResult(c, outcome, 0);
        c.expect(raw.faultCode == row.code, "reported fault " + hex(raw.faultCode, 8));
        const bool inCallee = raw.faultAddress >= addressOf(row.callee) && raw.faultAddress < addressOf(row.end);
        c.expect(addressFits(row, raw.faultAddress), "fault address " + hex(raw.faultAddress) + ", not "
                                                         + expectedAddress(row)
                                                         + (inCallee ? " (inside the callee)" : " (outside the callee)"));
        if (row.access != nullptr) {
            c.expect(raw.accessKind == row.accessKind, "access kind " + std::to_string(raw.accessKind));
            c.expect(raw.accessAddress == 0, "access address " + hex(raw.accessAddress));
        }
        const kvusb::CallReport report = kvusb::reportOf(outcome.result, 1, raw);
        const std::string text = kvusb::faultText(report, kvusb::faultingModuleName(report));
        const std::uintptr_t textAddress = row.where == Where::Instruction ? addressOf(row.at) : raw.faultAddress;
        c.expect(text == expectedFaultText(row, textAddress), "its text is \"" + text + "\"");
        c.add(outcome.broken);
        expectNormalCallWorks(c);
    }
}

// Recursion that ends only in a stack overflow: each level keeps a frame
// of its own and adds to what the next returns.
volatile unsigned recursionLeft = ~0u;

__attribute__((noinline)) std::int32_t recurse(const volatile char *previous)
{
    volatile char frame[512];
    frame[0] = static_cast<char>(previous[0] + 1);
    if (recursionLeft-- == 0)
        return frame[0];
    return recurse(frame) + frame[0];
}

std::int32_t overflowsStack(Word)
{
    const volatile char start[1] = {0};
    return recurse(start);
}

// A callee that overflows the stack is reported as such, at an address in
// the program, and the caller's state is whole. Twice, with the guard page
// put back between, as kvusb::call does: the second overflow is caught too.
// Not on 64-bit: wine 8 raises the overflow with too little stack left for
// its own dispatcher, which ends the thread before any handler runs.
void checkStackOverflow()
{
    for (const char *which : {"first", "second"}) {
        Case c(std::string("a callee that overflows the stack (the ") + which + " time) is reported as C00000FD");
        const Outcome outcome = callThroughRoutine(reinterpret_cast<const void *>(overflowsStack), Distinct, 1);
        kvusb::rearmStackGuard();
        const KvusbRawCall &raw = outcome.raw;
        expectResult(c, outcome, 0);
        c.expect(raw.faultCode == kvusb::StackOverflowCode, "reported fault " + hex(raw.faultCode, 8));
        c.expect(loadedModuleAt(raw.faultAddress) == GetModuleHandleW(nullptr),
                 "fault address " + hex(raw.faultAddress) + ", not one in the program");
        const kvusb::CallReport report = kvusb::reportOf(outcome.result, 1, raw);
        const std::string text = kvusb::faultText(report, kvusb::faultingModuleName(report));
        const std::string expected = "Stack overflow at address " + hex(raw.faultAddress) + " in module '" + ProgramFile + "'";
        c.expect(text == expected, "its text is \"" + text + "\"");
        c.add(outcome.broken);
        expectNormalCallWorks(c);
    }
}

// A callee that handles its own fault keeps doing so: the routine reports
// no fault and passes the callee's result back.
void checkOwnHandler()
{
    Case c("a callee whose own handler resumes it after a fault returns normally, no fault reported");
    const int runsBefore = ownHandlerRuns;
    const Outcome outcome = callThroughRoutine(handles_own_fault, Distinct, 0);
    c.expect(ownHandlerRuns == runsBefore + 1,
             "its handler ran " + std::to_string(ownHandlerRuns - runsBefore) + " time(s), not once");
    expectResult(c, outcome, OwnFaultResult);
    expectNoFault(c, outcome);
    expectRemoved(c, outcome, 0);
    c.add(outcome.broken);
    expectNormalCallWorks(c);
}

} // namespace

int main()
{
    std::printf("%s\n", Is32Bit ? "32-bit, kvusb_call_any (CallRoutine32.asm)"
                               : "64-bit, kvusb_call_guarded (CallGuard64.asm)");
    checkConventions();
#if !defined(_WIN64)
    checkMisfits();
    checkAlignmentAndGap();
#endif
    checkFaults();
    checkOwnHandler();
    if (Is32Bit)
        checkStackOverflow();
    const std::string summary = failureCount == 0 ? "all cases hold" : std::to_string(failureCount) + " case(s) failed";
    std::printf("%s\n", summary.c_str());
    return failureCount == 0 ? 0 : 1;
}
