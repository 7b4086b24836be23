// The handler of the synchronous fault signals (FaultGuard.h), installed
// once at start by installProcessSignals. It runs on an alternate stack, so
// that a stack overflow reaches it too, and does only what is safe in a
// signal handler: inside a guarded driver call it notes the fault and jumps
// back to the guard; anywhere else (LedPanel's own code, another thread, a
// library's constructor while it loads) it ends the call log's open line
// and leaves the fault to the handler that was there before, the system's
// default or a sanitizer's, under which it recurs.

#include "FaultGuardHandler.h"

#include <ucontext.h>

#include <cstring>

#include "FaultGuard.h"
#include "ProcessSignals.h"

namespace kvusb {

namespace {

constexpr int GuardedSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};
constexpr int GuardedSignalCount = sizeof GuardedSignals / sizeof GuardedSignals[0];

struct sigaction previousActions[GuardedSignalCount];

// Static, so that a leak checker has nothing to say about it; ample for the
// handler and for a sanitizer's handler it passes a fault on to.
alignas(64) char alternateStack[256 * 1024];

const struct sigaction *previousAction(int signalNumber)
{
    for (int i = 0; i < GuardedSignalCount; ++i)
        if (GuardedSignals[i] == signalNumber)
            return &previousActions[i];
    return nullptr;
}

void note(guard::Frame &frame, int signalNumber, const siginfo_t &info, const ucontext_t &context)
{
    frame.signalNumber = signalNumber;
    frame.signalCode = info.si_code;
    frame.address = reinterpret_cast<std::uintptr_t>(info.si_addr);
#if defined(__x86_64__)
    const greg_t *registers = context.uc_mcontext.gregs;
    frame.instruction = static_cast<std::uintptr_t>(registers[REG_RIP]);
    frame.stackPointer = static_cast<std::uintptr_t>(registers[REG_RSP]);
    frame.errorBits = static_cast<std::uintptr_t>(registers[REG_ERR]);
    frame.trapNumber = static_cast<int>(registers[REG_TRAPNO]);
#elif defined(__aarch64__)
    frame.instruction = static_cast<std::uintptr_t>(context.uc_mcontext.pc);
    frame.stackPointer = static_cast<std::uintptr_t>(context.uc_mcontext.sp);
#else
    (void)context;
#endif
    // A jump to an address in no image (a call through a null pointer)
    // leaves the caller's return address at the stack pointer; it is read
    // only then, when the stack pointer was just written by that call.
    if (signalNumber == SIGSEGV && frame.instruction == frame.address && frame.stackPointer != 0
        && frame.address != frame.stackPointer)
        frame.returnAddress = *reinterpret_cast<const std::uintptr_t *>(frame.stackPointer);
}

// Appends text to a line made without the heap.
void append(char *line, std::size_t size, const char *text)
{
    const std::size_t used = std::strlen(line);
    std::size_t i = 0;
    for (; text[i] != '\0' && used + i + 1 < size; ++i)
        line[used + i] = text[i];
    line[used + i] = '\0';
}

void appendNumber(char *line, std::size_t size, int number)
{
    char digits[16];
    int count = 0;
    unsigned value = number < 0 ? 0u - static_cast<unsigned>(number) : static_cast<unsigned>(number);
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && count < 15);
    char text[18];
    int length = 0;
    if (number < 0)
        text[length++] = '-';
    while (count > 0)
        text[length++] = digits[--count];
    text[length] = '\0';
    append(line, size, text);
}

// The short name of a signal the guard handles, or null; a table of its
// own, as the C library's lookup is not among the async-signal-safe calls.
const char *shortSignalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGSEGV: return "SEGV";
    case SIGBUS: return "BUS";
    case SIGFPE: return "FPE";
    case SIGILL: return "ILL";
    case SIGTRAP: return "TRAP";
    default: return nullptr;
    }
}

// Ends the file log's open line, if there is one, before the process ends.
void endOpenLogLine(int signalNumber, bool ofTheHandler)
{
    char reason[160] = "";
    append(reason, sizeof reason, ofTheHandler ? "(no answer: the fault handler faulted on signal "
                                               : "(no answer: LedPanel faulted on signal ");
    appendNumber(reason, sizeof reason, signalNumber);
    if (const char *name = shortSignalName(signalNumber)) {
        append(reason, sizeof reason, " (SIG");
        append(reason, sizeof reason, name);
        append(reason, sizeof reason, ")");
    }
    append(reason, sizeof reason, ofTheHandler ? "; LedPanel ended)" : " outside a driver call and ended)");
    endFaultLogLine(reason);
}

// The handler that was there before takes the signal over for good. A fault
// the kernel raised recurs when the handler returns, as its instruction runs
// again; a breakpoint, after which the program would go on, and a signal
// sent by a process are raised again.
void passToPreviousHandler(int signalNumber, const siginfo_t &info)
{
    if (const struct sigaction *previous = previousAction(signalNumber))
        sigaction(signalNumber, previous, nullptr);
    if (info.si_code <= 0 || signalNumber == SIGTRAP)
        raise(signalNumber);
}

void onFaultSignal(int signalNumber, siginfo_t *info, void *context)
{
    guard::Frame *frame = guard::currentFrame();
    const bool raisedByTheKernel = info->si_code > 0;
    if (frame != nullptr && frame->handling == 0 && raisedByTheKernel) {
        frame->handling = 1;
        note(*frame, signalNumber, *info, *static_cast<const ucontext_t *>(context));
        siglongjmp(frame->jump, 1);
    }
    endOpenLogLine(signalNumber, frame != nullptr && frame->handling != 0);
    passToPreviousHandler(signalNumber, *info);
}

// A sanitizer sets up an alternate stack of its own for each thread, and
// unmaps it when the thread ends: that one is kept.
void useAlternateStack()
{
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0)
        return;
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, nullptr);
}

} // namespace

void installFaultGuard()
{
    useAlternateStack();
    for (int i = 0; i < GuardedSignalCount; ++i) {
        struct sigaction action{};
        action.sa_sigaction = &onFaultSignal;
        sigemptyset(&action.sa_mask);
        // SA_NODEFER: a fault of the handler itself reaches it again, to end
        // the log's line, instead of killing the process at once.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigaction(GuardedSignals[i], &action, &previousActions[i]);
    }
    guard::enable();
}

} // namespace kvusb
