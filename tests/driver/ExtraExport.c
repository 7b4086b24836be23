/* A 16th function beside the C stand-in's 15, which no maker's DLL has: the
 * export check must refuse a DLL that exports it, by name
 * (KVUSB_EXTRA_BY_NAME) or by ordinal only (ExtraExport.def). */
#if defined(KVUSB_EXTRA_BY_NAME)
#define KVUSB_EXTRA_EXPORT __declspec(dllexport)
#else
#define KVUSB_EXTRA_EXPORT
#endif

KVUSB_EXTRA_EXPORT int KVUSB_LEDDriverExtra(void);

KVUSB_EXTRA_EXPORT int KVUSB_LEDDriverExtra(void) { return 0; }
