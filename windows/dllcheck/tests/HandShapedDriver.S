/* A 32-bit stand-in driver DLL whose exports have shapes a compiler does
 * not produce on request, for the check's tests. One shape per build:
 *   SHAPE_THUNKS           every export only jumps to a body elsewhere (the
 *                          bodies are stdcall, yet the exports show nothing)
 *   SHAPE_MIXED            stdcall returns, but SetMode returns with a plain ret
 *   SHAPE_OTHER_ARGUMENTS  stdcall returns, but SetMode removes 8 bytes, not 12
 */

#define EXPORT(name) \
    .section .drectve; .ascii " -export:" #name; .text; .globl _##name; _##name:

#if defined(SHAPE_THUNKS)
#define RETURN(bytes) jmp return_##bytes
#define SET_MODE_RETURN RETURN(12)
#elif defined(SHAPE_MIXED)
#define RETURN(bytes) xorl %eax, %eax; ret $bytes
#define SET_MODE_RETURN xorl %eax, %eax; ret
#elif defined(SHAPE_OTHER_ARGUMENTS)
#define RETURN(bytes) xorl %eax, %eax; ret $bytes
#define SET_MODE_RETURN xorl %eax, %eax; ret $8
#else
#error "choose a shape"
#endif

EXPORT(KVUSB_LEDDriverInitDevices)      RETURN(0)
EXPORT(KVUSB_LEDDriverOpenDevice)       RETURN(4)
EXPORT(KVUSB_LEDDriverCloseDevice)      RETURN(4)
EXPORT(KVUSB_LEDDriverSerialNumber)     RETURN(12)
EXPORT(KVUSB_LEDDriverDeviceChannels)   RETURN(4)
EXPORT(KVUSB_LEDDriverDeviceModuleType) RETURN(4)
EXPORT(KVUSB_LEDDriverSetMode)          SET_MODE_RETURN
EXPORT(KVUSB_LEDDriverSetNormalPara)    RETURN(12)
EXPORT(KVUSB_LEDDriverSetNormalCurrent) RETURN(12)
EXPORT(KVUSB_LEDDriverSetStrobePara)    RETURN(12)
EXPORT(KVUSB_LEDDriverSetTriggerPara)   RETURN(12)
EXPORT(KVUSB_LEDDriverResetDevice)      RETURN(4)
EXPORT(KVUSB_LEDDriverStorePara)        RETURN(4)
EXPORT(KVUSB_LEDDriverRestoreDefault)   RETURN(4)
EXPORT(KVUSB_LEDDriverGetLoadVoltage)   RETURN(8)

#if defined(SHAPE_THUNKS)
return_0:  xorl %eax, %eax; ret
return_4:  xorl %eax, %eax; ret $4
return_8:  xorl %eax, %eax; ret $8
return_12: xorl %eax, %eax; ret $12
#endif
