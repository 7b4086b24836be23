; kvusb_call_guarded: calls a 64-bit driver function of up to three
; arguments in the one x64 convention, inside a frame whose exception
; handler turns a fault of the callee (those DriverCall.cpp lists: access
; violation, integer division by zero or overflow, illegal or privileged
; instruction, breakpoint) into a report.
;
;   int32_t kvusb_call_guarded(const void *function, const uint64_t args[3],
;                              KvusbRawCall *call);
;
; The frame is described by table-based SEH (.pdata/.xdata), so the unwinder
; consults the callee's own handlers first and this frame's handler,
; kvusb_call_fault_handler (src/driver/DriverCall.cpp), only for an exception
; the callee left unhandled. That handler unwinds to
; kvusb_call_guarded_resume, which returns 0 to the caller.

bits 64
default rel

global kvusb_call_guarded
global kvusb_call_guarded_resume
extern kvusb_call_fault_handler

FRAME_SIZE      equ 40                          ; shadow space, aligned

section .text

kvusb_call_guarded:
        mov     [rsp + 24], r8                  ; the report, in its home slot
        sub     rsp, FRAME_SIZE
kvusb_call_guarded_body:
        mov     rax, rcx
        mov     rcx, [rdx]
        mov     r8, [rdx + 16]
        mov     rdx, [rdx + 8]
        call    rax
        ; Not the epilogue at the return address: the unwinder takes a frame
        ; whose address is an epilogue's as leaving already, and skips its
        ; handler.
        nop
kvusb_call_guarded_resume:
        add     rsp, FRAME_SIZE
        ret
kvusb_call_guarded_end:

section .pdata rdata align=4
        dd      kvusb_call_guarded wrt ..imagebase
        dd      kvusb_call_guarded_end wrt ..imagebase
        dd      unwind_info wrt ..imagebase

section .xdata rdata align=8
unwind_info:
        db      1 | (1 << 3)                    ; version 1, UNW_FLAG_EHANDLER
        db      kvusb_call_guarded_body - kvusb_call_guarded
        db      1                               ; one unwind code
        db      0                               ; no frame register
        db      kvusb_call_guarded_body - kvusb_call_guarded
        db      2 | (((FRAME_SIZE - 8) / 8) << 4)  ; UWOP_ALLOC_SMALL
        dw      0                               ; pad to an even count
        dd      kvusb_call_fault_handler wrt ..imagebase
