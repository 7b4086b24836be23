; The 64-bit side of call_routine_check.cpp: a harness that calls
; kvusb_call_guarded (src/driver/CallGuard64.asm) with chosen values in the
; callee-saved registers and reports what the routine left of the caller's
; state, and callees that fault with every such register clobbered or
; handle their own fault. Every function that moves RSP has unwind data, so
; that the unwinder can walk through it as through compiled code, but for
; fault_pushed, which has none on purpose.

bits 64
default rel

global harness_call
global handles_own_fault, handles_own_fault_at, handles_own_fault_resume
extern kvusb_call_guarded
extern own_fault_handler

CLOBBER         equ 0xBADBAD00BADBAD00          ; what a faulting callee leaves
GUARD           equ 0x6A5A4A3A2A1A0A00          ; the words above the call
OWN_FAULT_RESULT equ 0x5E1F                     ; call_routine_check.cpp's OwnFaultResult
EFLAGS_DF       equ 1 << 10

; struct HarnessRun (call_routine_check.cpp)
run_function    equ 0
run_args        equ 8
run_call        equ 16
run_marks       equ 24                          ; RBX RSI RDI RBP R12..R15 for the call
run_result      equ 88
run_after       equ 96                          ; the same registers after it
run_rsp_moved   equ 160
run_direction   equ 168                         ; the direction flag after it
run_guards_kept equ 176
run_xmm_marks   equ 184                         ; XMM6..XMM15 for the call, 16 bytes each
run_xmm_after   equ 344                         ; and after it

; UNWIND_CODE operations and register numbers
UWOP_PUSH_NONVOL equ 0
UWOP_ALLOC_SMALL equ 2
NUMBER_RBX equ 3
NUMBER_RBP equ 5
NUMBER_RSI equ 6
NUMBER_RDI equ 7
NUMBER_R12 equ 12
NUMBER_R13 equ 13
NUMBER_R14 equ 14
NUMBER_R15 equ 15
UNW_FLAG_EHANDLER equ 1

; Pushes the eight callee-saved registers of the function %1, with a label
; after each push (%1_pushed_<n>) for the unwind codes of save_codes.
%macro save_registers 1
        push    rbx
%1_pushed_1:
        push    rsi
%1_pushed_2:
        push    rdi
%1_pushed_3:
        push    rbp
%1_pushed_4:
        push    r12
%1_pushed_5:
        push    r13
%1_pushed_6:
        push    r14
%1_pushed_7:
        push    r15
%1_pushed_8:
%endmacro

%macro restore_registers 0
        pop     r15
        pop     r14
        pop     r13
        pop     r12
        pop     rbp
        pop     rdi
        pop     rsi
        pop     rbx
%endmacro

; The unwind codes of save_registers for the function starting at %1,
; latest first.
%macro save_codes 1
        db      %1_pushed_8 - %1, UWOP_PUSH_NONVOL | (NUMBER_R15 << 4)
        db      %1_pushed_7 - %1, UWOP_PUSH_NONVOL | (NUMBER_R14 << 4)
        db      %1_pushed_6 - %1, UWOP_PUSH_NONVOL | (NUMBER_R13 << 4)
        db      %1_pushed_5 - %1, UWOP_PUSH_NONVOL | (NUMBER_R12 << 4)
        db      %1_pushed_4 - %1, UWOP_PUSH_NONVOL | (NUMBER_RBP << 4)
        db      %1_pushed_3 - %1, UWOP_PUSH_NONVOL | (NUMBER_RDI << 4)
        db      %1_pushed_2 - %1, UWOP_PUSH_NONVOL | (NUMBER_RSI << 4)
        db      %1_pushed_1 - %1, UWOP_PUSH_NONVOL | (NUMBER_RBX << 4)
%endmacro

; The function table entry of %1 .. %2 with the unwind information at %3.
%macro function_entry 3
[section .pdata rdata align=4]
        dd      %1 wrt ..imagebase
        dd      %2 wrt ..imagebase
        dd      %3 wrt ..imagebase
__SECT__
%endmacro

FRAME_SIZE      equ 72                          ; shadow space, four guards, aligned

; Moves XMM6..XMM15 to (%1 = store) or from (%1 = load) the 10 x 16 bytes at %2.
%macro move_xmm 2
%assign n 6
%rep 10
%ifidn %1, store
        movups  [%2 + 16 * (n - 6)], xmm %+ n
%else
        movups  xmm %+ n, [%2 + 16 * (n - 6)]
%endif
%assign n n + 1
%endrep
%endmacro

section .bss
harness_run     resq 1
harness_xmm     resq 20                         ; the harness's caller's XMM6..XMM15
rsp_at_call     resq 1
rsp_after       resq 1

section .text

; void harness_call(HarnessRun *run)
; Four guard words lie just above the shadow space the routine is given.
harness_call:
        save_registers harness_call
        sub     rsp, FRAME_SIZE
harness_body:
        mov     [harness_run], rcx
        lea     rax, [harness_xmm]
        move_xmm store, rax
        lea     rax, [rcx + run_xmm_marks]
        move_xmm load, rax
        mov     rax, GUARD
        mov     [rsp + 32], rax
        mov     [rsp + 40], rax
        mov     [rsp + 48], rax
        mov     [rsp + 56], rax
        mov     r10, rcx
        mov     rcx, [r10 + run_function]
        mov     rdx, [r10 + run_args]
        mov     r8, [r10 + run_call]
        mov     rbx, [r10 + run_marks]
        mov     rsi, [r10 + run_marks + 8]
        mov     rdi, [r10 + run_marks + 16]
        mov     rbp, [r10 + run_marks + 24]
        mov     r12, [r10 + run_marks + 32]
        mov     r13, [r10 + run_marks + 40]
        mov     r14, [r10 + run_marks + 48]
        mov     r15, [r10 + run_marks + 56]
        mov     [rsp_at_call], rsp
        call    kvusb_call_guarded
        mov     [rsp_after], rsp
        mov     r10, [harness_run]
        mov     [r10 + run_result], eax
        mov     [r10 + run_after], rbx
        mov     [r10 + run_after + 8], rsi
        mov     [r10 + run_after + 16], rdi
        mov     [r10 + run_after + 24], rbp
        mov     [r10 + run_after + 32], r12
        mov     [r10 + run_after + 40], r13
        mov     [r10 + run_after + 48], r14
        mov     [r10 + run_after + 56], r15
        lea     rax, [r10 + run_xmm_after]
        move_xmm store, rax
        lea     rax, [harness_xmm]
        move_xmm load, rax
        pushfq
        pop     rax
        and     rax, EFLAGS_DF
        mov     [r10 + run_direction], rax
        cld                                     ; for the C++ code, whatever came back
        mov     rsp, [rsp_at_call]
        mov     rax, [rsp_after]
        sub     rax, rsp
        mov     [r10 + run_rsp_moved], rax
        xor     eax, eax
        mov     rdx, GUARD
        cmp     [rsp + 32], rdx
        jne     .guards_done
        cmp     [rsp + 40], rdx
        jne     .guards_done
        cmp     [rsp + 48], rdx
        jne     .guards_done
        cmp     [rsp + 56], rdx
        jne     .guards_done
        inc     eax
.guards_done:
        mov     [r10 + run_guards_kept], rax
        add     rsp, FRAME_SIZE
        restore_registers
        ret
harness_end:

function_entry harness_call, harness_end, harness_unwind
[section .xdata rdata align=8]
harness_unwind:
        db      1, harness_body - harness_call, 9, 0
        db      harness_body - harness_call, UWOP_ALLOC_SMALL | (((FRAME_SIZE - 8) / 8) << 4)
        save_codes harness_call
        dw      0                               ; pad to an even count
__SECT__

; A callee that saves the callee-saved registers as compiled code does,
; clobbers them all, sets the direction flag (as a backward copy would) and
; faults with RAX 0: as address, as divisor or as call target.
; fault_<name>_at is the faulting instruction, fault_<name>_end the
; callee's end.
%macro faulting_callee 2
global fault_%1, fault_%1_at, fault_%1_end
fault_%1:
        save_registers fault_%1
        mov     rbx, CLOBBER
        mov     rsi, rbx
        mov     rdi, rbx
        mov     rbp, rbx
        mov     r12, rbx
        mov     r13, rbx
        mov     r14, rbx
        mov     r15, rbx
        std
        xor     eax, eax
        xor     edx, edx
fault_%1_at:
        %2
        cld
        restore_registers
        ret
fault_%1_end:

function_entry fault_%1, fault_%1_end, %%unwind
[section .xdata rdata align=8]
%%unwind:
        db      1, fault_%1_pushed_8 - fault_%1, 8, 0
        save_codes fault_%1
__SECT__
%endmacro

faulting_callee read, {mov eax, [rax]}
faulting_callee write, {mov [rax], eax}
faulting_callee divide, {div eax}
faulting_callee illegal, {ud2}
faulting_callee privileged, {hlt}
faulting_callee null_call, {call rax}
faulting_callee breakpoint, {int3}

; A leaf callee, as compilers leave without unwind data: reads address 0.
global fault_leaf, fault_leaf_at, fault_leaf_end
fault_leaf:
        xor     eax, eax
fault_leaf_at:
        mov     eax, [rax]
        ret
fault_leaf_end:

; A callee without unwind data, as hand-written code may be: saves the
; callee-saved registers, clobbers them and XMM6..XMM15 and reads address 0.
; The unwinder takes it for a leaf and cannot restore what it pushed.
global fault_pushed, fault_pushed_at, fault_pushed_end
fault_pushed:
        save_registers fault_pushed
        xor     ebx, ebx
        xor     esi, esi
        xor     edi, edi
        xor     ebp, ebp
        xor     r12d, r12d
        xor     r13d, r13d
        xor     r14d, r14d
        xor     r15d, r15d
%assign n 6
%rep 10
        pxor    xmm %+ n, xmm %+ n
%assign n n + 1
%endrep
        xor     eax, eax
fault_pushed_at:
        mov     eax, [rax]
        restore_registers
        ret
fault_pushed_end:

; int32_t handles_own_fault()
; Reads address 0 inside its own handler's scope: its unwind data name
; own_fault_handler (call_routine_check.cpp), which resumes it at
; handles_own_fault_resume, and it returns OWN_FAULT_RESULT.
handles_own_fault:
        xor     eax, eax
handles_own_fault_at:
        mov     eax, [rax]
handles_own_fault_resume:
        mov     eax, OWN_FAULT_RESULT
        ret
handles_own_fault_end:

function_entry handles_own_fault, handles_own_fault_end, own_fault_unwind
[section .xdata rdata align=8]
own_fault_unwind:
        db      1 | (UNW_FLAG_EHANDLER << 3), 0, 0, 0   ; no prologue
        dd      own_fault_handler wrt ..imagebase
__SECT__
