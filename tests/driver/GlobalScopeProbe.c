/* Preloaded into the program by tst_brokeninstall. At the program's end it
 * prints whether a driver function is found in the global scope, where any
 * library of the process would bind to it: the program loads its driver
 * library for itself alone, so none must be. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>

__attribute__((destructor)) static void reportGlobalScope(void)
{
    const void *function = dlsym(RTLD_DEFAULT, "KVUSB_LEDDriverInitDevices");
    printf("global scope: %s\n", function == NULL ? "no driver function" : "KVUSB_LEDDriverInitDevices");
    fflush(stdout);
}
