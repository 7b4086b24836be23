/* kvusb_call_any (src/driver/CallRoutine32.asm, assembled with
 * KVUSB_SAFESEH) in an image linked by lld-link /safeseh, as link.exe links
 * an MSVC build. Checks under wine that the routine works there, against a
 * stdcall callee and a faulting one, and that the exception handler it
 * registers is one the image's SafeSEH table lists: Windows calls no other
 * handler of such an image (wine does not check). No C runtime, so built
 * without MSVC's headers and libraries: its own entry point, its own load
 * configuration, and kernel32 through an import library of
 * safeseh_kernel32.def. Prints one line per case and exits with 1 when any
 * failed. */

typedef unsigned int u32;

/* KvusbRawCall (src/driver/DriverCall.h) as a 32-bit build lays it out. */
struct RawCall
{
    int removedBytes;
    u32 faultCode;
    u32 faultAddress;
    u32 accessKind;
    u32 accessAddress;
};
int __cdecl kvusb_call_any(const void *function, const u32 args[3], u32 count, struct RawCall *call);

__declspec(dllimport) void *__stdcall GetStdHandle(u32 which);
__declspec(dllimport) int __stdcall WriteFile(void *file, const void *data, u32 size, u32 *written, void *overlapped);
__declspec(dllimport) void __stdcall ExitProcess(u32 code);

/* What the linker makes of the objects' .sxdata: the handlers' RVAs, and
 * their count as the address of a symbol. */
extern const u32 __safe_se_handler_table[];
extern const char __safe_se_handler_count;
extern const char __ImageBase;

/* IMAGE_LOAD_CONFIG_DIRECTORY32 up to SEHandlerCount, which is all a
 * SafeSEH table needs; the C runtime would otherwise bring it. */
struct LoadConfig
{
    u32 size;
    u32 timeDateStamp;
    unsigned short majorVersion, minorVersion;
    u32 globalFlagsClear, globalFlagsSet;
    u32 criticalSectionDefaultTimeout;
    u32 deCommitFreeBlockThreshold, deCommitTotalFreeThreshold;
    u32 lockPrefixTable;
    u32 maximumAllocationSize, virtualMemoryThreshold;
    u32 processHeapFlags, processAffinityMask;
    unsigned short csdVersion, dependentLoadFlags;
    u32 editList;
    u32 securityCookie;
    const u32 *seHandlerTable;
    u32 seHandlerCount;
};
const struct LoadConfig _load_config_used = {
    .size = sizeof(struct LoadConfig),
    .seHandlerTable = __safe_se_handler_table,
    .seHandlerCount = (u32)&__safe_se_handler_count,
};

#define STATUS_ACCESS_VIOLATION 0xC0000005u
#define STD_OUTPUT_HANDLE ((u32)-11)

static int failures;

static void print(const char *text)
{
    u32 length = 0, written;
    while (text[length] != '\0')
        ++length;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length, &written, 0);
}

static void check(int holds, const char *fact)
{
    print(holds ? "  ok   " : "  FAIL ");
    print(fact);
    print("\n");
    if (!holds)
        ++failures;
}

static int __stdcall tens_and_units(int tens, int units) { return 10 * tens + units; }

static int __stdcall read_at(const volatile int *address) { return *address; }

/* The handler of the innermost SEH record, which inside the routine is its own. */
static u32 __stdcall innermost_handler(void)
{
    const u32 *record;
    __asm__ volatile("movl %%fs:0, %0" : "=r"(record));
    return record[1];
}

/* Read as Windows reads it: through the load configuration. (Taken
 * directly, the count's symbol could not be 0 to the compiler, as no
 * object's address can.) */
static int is_listed(u32 handler)
{
    const volatile struct LoadConfig *config = &_load_config_used;
    const u32 rva = handler - (u32)&__ImageBase;
    for (u32 i = 0; i < config->seHandlerCount; ++i)
        if (config->seHandlerTable[i] == rva)
            return 1;
    return 0;
}

void __stdcall entry(void)
{
    const u32 digits[3] = {4, 2, 9};
    struct RawCall call = {0};
    int result = kvusb_call_any((const void *)tens_and_units, digits, 2, &call);
    check(result == 42 && call.removedBytes == 8 && call.faultCode == 0,
          "a stdcall callee of 2 arguments returns 42 and removes 8 bytes");

    const u32 null_address[3] = {0, 0, 0};
    struct RawCall fault = {0};
    result = kvusb_call_any((const void *)read_at, null_address, 1, &fault);
    check(result == 0 && fault.faultCode == STATUS_ACCESS_VIOLATION && fault.accessKind == 0
              && fault.accessAddress == 0 && fault.faultAddress - (u32)read_at < 16,
          "a callee that reads address 0 is reported as C0000005, read of 00000000, inside the callee");

    struct RawCall probe = {0};
    const u32 handler = (u32)kvusb_call_any((const void *)innermost_handler, null_address, 0, &probe);
    check(probe.faultCode == 0 && is_listed(handler),
          "the exception handler the routine registers is listed in the image's SafeSEH table");

    print(failures == 0 ? "all cases hold\n" : "case(s) failed\n");
    ExitProcess(failures == 0 ? 0 : 1);
}
