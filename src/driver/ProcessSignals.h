#pragma once

// The process's signal dispositions, set once at start, before the window
// exists, by the program and by any other tool that calls the driver
// library. Qt-free, so that a headless tool can use it too.
//   - SIGPIPE and SIGXFSZ: a write to a pipe whose reader left, or past the
//     file size limit, fails with EPIPE or EFBIG instead of ending the
//     process. They get a handler that does nothing rather than SIG_IGN, so
//     that a program this process starts gets the default dispositions back
//     at its exec, as a handler is not inherited and an ignored signal is.
//   - SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGTRAP (not on Windows): the
//     driver calls' fault guard (FaultGuard.h), on an alternate stack.

namespace kvusb {

void installProcessSignals();

// The call log file's descriptor (-1 for none) and whether its last line is
// open (a call's line written before the call). When the process must end
// from a fault, the last words go to that descriptor, with async-signal-safe
// writes only, so that the file's open line ends with its reason.
void setFaultLogDescriptor(int descriptor);
void setFaultLogLineOpen(bool open);

// Whether the line is still open: false once endFaultLogLine ended it, so
// that the call log does not end it a second time.
bool faultLogLineOpen();

// Ends the open line with " " + text and a newline, when there is an open
// line in a file; async-signal-safe, and the heap is not used.
void endFaultLogLine(const char *text);

} // namespace kvusb
