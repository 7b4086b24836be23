; kvusb_call_guarded: calls a 64-bit driver function of up to three
; arguments in the one x64 convention, inside a frame whose exception
; handler turns any exception the callee leaves unhandled into a report.
;
;   int32_t kvusb_call_guarded(const void *function, const uint64_t args[3],
;                              KvusbRawCall *call);
;
; The frame is described by table-based SEH (.pdata/.xdata), so the unwinder
; consults the callee's own handlers first and this frame's handler,
; kvusb_call_fault_handler (src/driver/DriverCall.cpp), only for an exception
; the callee left unhandled. That handler unwinds to
; kvusb_call_guarded_resume, which returns 0 to the caller.
;
; The routine saves every callee-saved register itself (RBX, RBP, RSI, RDI,
; R12-R15, XMM6-XMM15) and puts them back on both ways out, as the 32-bit
; routine does. After a fault the unwinder can restore them only from the
; DLL's unwind data, and a DLL function without any (hand-written code, or
; a compiler that emits none) is taken for a leaf: what it pushed and
; clobbered would come back to the caller.
;
; The frame, from RSP after the prologue (the establisher frame the handler
; is given):
;   +0    shadow space for the callee
;   +32   XMM6 .. XMM15, 16 bytes each
;   +192  the report pointer (REPORT_SLOT; DriverCall.cpp reads it there)
;   +200  R15, R14, R13, R12, RDI, RSI, RBP, RBX, as pushed
;   +264  the return address

bits 64
default rel

global kvusb_call_guarded
global kvusb_call_guarded_resume
extern kvusb_call_fault_handler

XMM_SAVE        equ 32
REPORT_SLOT     equ 192
FRAME_SIZE      equ 200                         ; 8 mod 16: RSP is aligned at the call

; UNWIND_CODE operations and register numbers
UWOP_PUSH_NONVOL equ 0
UWOP_ALLOC_LARGE equ 1
UWOP_SAVE_XMM128 equ 8
NUMBER_RBX      equ 3
NUMBER_RBP      equ 5
NUMBER_RSI      equ 6
NUMBER_RDI      equ 7
NUMBER_R12      equ 12
NUMBER_R13      equ 13
NUMBER_R14      equ 14
NUMBER_R15      equ 15
UNW_FLAG_EHANDLER equ 1

%define xmm_slot(n) (XMM_SAVE + 16 * ((n) - 6))

section .text

kvusb_call_guarded:
        push    rbx
pushed_rbx:
        push    rbp
pushed_rbp:
        push    rsi
pushed_rsi:
        push    rdi
pushed_rdi:
        push    r12
pushed_r12:
        push    r13
pushed_r13:
        push    r14
pushed_r14:
        push    r15
pushed_r15:
        sub     rsp, FRAME_SIZE
allocated:
%assign n 6
%rep 10
        movaps  [rsp + xmm_slot(n)], xmm %+ n
saved_xmm %+ n:
%assign n n + 1
%endrep
kvusb_call_guarded_body:
        mov     [rsp + REPORT_SLOT], r8
        mov     rax, rcx
        mov     rcx, [rdx]
        mov     r8, [rdx + 16]
        mov     rdx, [rdx + 8]
        call    rax
        ; The return address is not an epilogue's: the unwinder takes a frame
        ; whose address is an epilogue's as leaving already, and skips its
        ; handler.
restore:
%assign n 6
%rep 10
        movaps  xmm %+ n, [rsp + xmm_slot(n)]
%assign n n + 1
%endrep
        add     rsp, FRAME_SIZE
        pop     r15
        pop     r14
        pop     r13
        pop     r12
        pop     rdi
        pop     rsi
        pop     rbp
        pop     rbx
        ret

; Where the handler's unwind ends, with RSP the frame's again; the other
; registers are as the unwind left them, and the direction flag may be set.
kvusb_call_guarded_resume:
        cld
        xor     eax, eax
        jmp     restore
kvusb_call_guarded_end:

section .pdata rdata align=4
        dd      kvusb_call_guarded wrt ..imagebase
        dd      kvusb_call_guarded_end wrt ..imagebase
        dd      unwind_info wrt ..imagebase

; The prologue's unwind codes, latest first.
section .xdata rdata align=8
unwind_info:
        db      1 | (UNW_FLAG_EHANDLER << 3)    ; version 1
        db      kvusb_call_guarded_body - kvusb_call_guarded
        db      (unwind_codes_end - unwind_codes) / 2
        db      0                               ; no frame register
unwind_codes:
%assign n 15
%rep 10
        db      saved_xmm %+ n - kvusb_call_guarded, UWOP_SAVE_XMM128 | (n << 4)
        dw      xmm_slot(n) / 16
%assign n n - 1
%endrep
        db      allocated - kvusb_call_guarded, UWOP_ALLOC_LARGE
        dw      FRAME_SIZE / 8
        db      pushed_r15 - kvusb_call_guarded, UWOP_PUSH_NONVOL | (NUMBER_R15 << 4)
        db      pushed_r14 - kvusb_call_guarded, UWOP_PUSH_NONVOL | (NUMBER_R14 << 4)
        db      pushed_r13 - kvusb_call_guarded, UWOP_PUSH_NONVOL | (NUMBER_R13 << 4)
        db      pushed_r12 - kvusb_call_guarded, UWOP_PUSH_NONVOL | (NUMBER_R12 << 4)
        db      pushed_rdi - kvusb_call_guarded, UWOP_PUSH_NONVOL | (NUMBER_RDI << 4)
        db      pushed_rsi - kvusb_call_guarded, UWOP_PUSH_NONVOL | (NUMBER_RSI << 4)
        db      pushed_rbp - kvusb_call_guarded, UWOP_PUSH_NONVOL | (NUMBER_RBP << 4)
        db      pushed_rbx - kvusb_call_guarded, UWOP_PUSH_NONVOL | (NUMBER_RBX << 4)
unwind_codes_end:
        ; 30 codes, an even count: the handler's address follows directly.
        dd      kvusb_call_fault_handler wrt ..imagebase
