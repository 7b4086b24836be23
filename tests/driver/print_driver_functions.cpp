// Prints the table of the driver library's functions (DriverFunctions.h), a
// "name bytes" line each in the table's order, for
// check_driver_function_lists.py: the table as the compiler reads it.

#include <cstdio>

#include "DriverFunctions.h"

int main()
{
#define PRINT_FUNCTION(name, bytes, parameters, arguments) std::printf("%s %d\n", #name, bytes);
    KVUSB_DRIVER_FUNCTIONS(PRINT_FUNCTION)
#undef PRINT_FUNCTION
    return 0;
}
