/*
 * Installs the process's signal handlers and keeps the state needed to finish the log's open line
 * from inside one. The setters record descriptor and line state ahead of time; endFaultLogLine()
 * reads both and uses plain write(). On Windows the setters still store, but nothing is installed
 * or written.
 */
#include "ProcessSignals.h"

#include <csignal>
#include <cstring>

#if !defined(_WIN32)
#include <unistd.h>

#include "FaultGuardHandler.h"
#endif

namespace kvusb {

namespace {

// A handler may interrupt a setter, and this type is still read whole.
volatile std::sig_atomic_t faultLogDescriptor = -1;
volatile std::sig_atomic_t faultLogLineIsOpen = 0;

#if !defined(_WIN32)
extern "C" void ignoreSignal(int) {}

void turnIntoErrors(int signalNumber)
{
    struct sigaction action = {};
    action.sa_handler = &ignoreSignal;
    sigemptyset(&action.sa_mask);
    // System calls that the signal interrupts are restarted where possible, rather than failing
    // with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(signalNumber, &action, nullptr);
}

// All of it, across interruptions and short writes; a failure gives up, as
// nothing better can be done on the way out.
void writeAll(int descriptor, const char *text, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = write(descriptor, text, size);
        if (written <= 0)
            return;
        text += written;
        size -= static_cast<std::size_t>(written);
    }
}
#endif

} // namespace

void installProcessSignals()
{
#if !defined(_WIN32)
    turnIntoErrors(SIGPIPE);
    turnIntoErrors(SIGXFSZ);
    installFaultGuard();
#endif
}

void setFaultLogDescriptor(int descriptor) { faultLogDescriptor = descriptor; }

void setFaultLogLineOpen(bool open) { faultLogLineIsOpen = open ? 1 : 0; }

bool faultLogLineOpen() { return faultLogLineIsOpen != 0; }

void endFaultLogLine(const char *text)
{
#if !defined(_WIN32)
    if (faultLogLineIsOpen == 0 || faultLogDescriptor < 0)
        return;
    // Cleared before the writes, so that a second call, even from a handler interrupting them,
    // returns above.
    faultLogLineIsOpen = 0;
    writeAll(faultLogDescriptor, " ", 1);
    writeAll(faultLogDescriptor, text, std::strlen(text));
    writeAll(faultLogDescriptor, "\n", 1);
#else
    (void)text;
#endif
}

} // namespace kvusb
