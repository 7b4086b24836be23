// A driver library that lacks GetLoadVoltage: the simulator's pass-through
// and the program's loader must both refuse it. Every other function of the
// table (DriverFunctions.h) answers 0.

#include "Dllinterface.h"

namespace {

template <typename... Args>
std::int32_t answered(Args...)
{
    return 0;
}

} // namespace

// The table's GetLoadVoltage is defined under this name instead: a function
// of the library's own, not exported (the library's symbols are hidden but
// for the header's declarations).
#define KVUSB_LEDDriverGetLoadVoltage leftOutGetLoadVoltage

extern "C" {
#define INCOMPLETE_FUNCTION(name, bytes, parameters, arguments)                                                      \
    std::int32_t KVUSB_CALL name parameters { return answered arguments; }
KVUSB_DRIVER_FUNCTIONS(INCOMPLETE_FUNCTION)
#undef INCOMPLETE_FUNCTION
}
