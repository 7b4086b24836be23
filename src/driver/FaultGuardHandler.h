#pragma once

// Installs the fault guard's handlers and its alternate signal stack
// (FaultGuard.h) for the calling thread; called once, by
// installProcessSignals, before any window or thread exists.

namespace kvusb {

void installFaultGuard();

} // namespace kvusb
