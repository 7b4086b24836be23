#pragma once

// The fault guard of driver calls on Linux and other ELF systems. A call
// made through kvusb_call_trapping runs with a jump point set; a synchronous
// fault raised on the calling thread while it runs (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGTRAP, a stack overflow too, as the handler runs on an
// alternate stack) is noted by the handler (FaultGuardHandler.cpp), which
// jumps back there. The call then returns with the fault in its
// LinuxFault, and nothing of the library's frames runs again.
//
// The guard is off until the process's signal installer switches it on
// (ProcessSignals.h): a library that links these routines but installs no
// handler, the simulator, calls straight through.

#include <csetjmp>
#include <csignal>
#include <cstdint>

namespace kvusb {

// What the handler saw, and what the guard found out after the jump.
struct LinuxFault
{
    int signalNumber = 0;         // 0 unless the call faulted
    int signalCode = 0;           // si_code
    std::uintptr_t address = 0;   // si_addr
    std::uintptr_t instruction = 0;
    std::uintptr_t stackPointer = 0;
    std::uintptr_t returnAddress = 0; // the word at the stack pointer, after a jump to nowhere
    std::uintptr_t errorBits = 0; // x86-64 page fault error code
    int trapNumber = -1;          // x86-64 exception vector, -1 elsewhere
    // Found after the jump:
    bool stackOverflow = false;
    // The instruction lies neither in the called function's image nor in
    // one loaded since the guard was switched on (the driver's side), or an
    // image was loaded during the call, whose loading may not have finished.
    bool outsideLibrary = false;
    unsigned char instructionByte = 0; // the first byte at the instruction, when it lies in an image
    const char *modulePath = nullptr;  // the image holding the instruction, as the loader names it
    const char *libraryPath = nullptr; // the image holding the called function

    bool faulted() const { return signalNumber != 0; }
};

using CallThunk = std::int32_t (*)(const void *context);

// Calls thunk(context), which calls function, under the guard. The one
// place of the driver layer a fault jumps back to.
std::int32_t callTrapping(CallThunk thunk, const void *context, const void *function, LinuxFault *fault);

namespace guard {

// One guarded call in progress on a thread: where to jump back to and what
// the handler noted. The handler fills it and jumps; nothing else writes it
// while the call runs.
struct Frame
{
    sigjmp_buf jump;
    volatile std::sig_atomic_t handling = 0;
    int signalNumber = 0;
    int signalCode = 0;
    std::uintptr_t address = 0;
    std::uintptr_t instruction = 0;
    std::uintptr_t stackPointer = 0;
    std::uintptr_t returnAddress = 0;
    std::uintptr_t errorBits = 0;
    int trapNumber = -1;
    // The loader's count of images added, when the call began.
    unsigned long long loadsAtCall = 0;
};

// The calling thread's guarded call in progress, or null.
Frame *currentFrame();

// Switched on by the installer once the handlers are in place. Notes the
// images loaded by then: a fault in one loaded later is the driver's side.
void enable();

} // namespace guard

} // namespace kvusb
