#include "ProcessSignals.h"

#include <csignal>

namespace kvusb {

namespace {

volatile std::sig_atomic_t faultLogDescriptor = -1;
volatile std::sig_atomic_t faultLogLineOpen = 0;

#if !defined(_WIN32)
extern "C" void ignoreSignal(int) {}

void turnIntoErrors(int signalNumber)
{
    struct sigaction action = {};
    action.sa_handler = &ignoreSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signalNumber, &action, nullptr);
}
#endif

} // namespace

void installProcessSignals()
{
#if !defined(_WIN32)
    turnIntoErrors(SIGPIPE);
    turnIntoErrors(SIGXFSZ);
#endif
}

void setFaultLogDescriptor(int descriptor) { faultLogDescriptor = descriptor; }

void setFaultLogLineOpen(bool open) { faultLogLineOpen = open ? 1 : 0; }

} // namespace kvusb
