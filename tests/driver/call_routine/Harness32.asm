; The 32-bit side of call_routine_check.cpp: a harness that calls
; kvusb_call_any (src/driver/CallRoutine32.asm) with chosen values in the
; callee-saved registers and reports what the routine left of the caller's
; state, and the callees only assembly can write: ones that misfit the
; stack, look at how they were called, fault with every register clobbered,
; or handle their own fault.

bits 32

global _harness_call
global _stdcall4_writes_fourth
global _alignment_and_gap
global _handles_own_fault, _handles_own_fault_at, _handles_own_fault_resume
extern _kvusb_call_any
extern _own_fault_handler

CLOBBER         equ 0xBADBAD00                  ; what a faulting callee leaves
GUARD           equ 0x6A5A4A3A                  ; the words above the call
FOURTH_WRITTEN  equ 0xDEADBEEF
OWN_FAULT_RESULT equ 0x5E1F                     ; call_routine_check.cpp's OwnFaultResult
EFLAGS_DF       equ 1 << 10

; struct HarnessRun (call_routine_check.cpp)
run_function    equ 0
run_args        equ 4
run_count       equ 8
run_call        equ 12
run_skew        equ 16                          ; bytes ESP is lowered by first
run_marks       equ 20                          ; EBX, ESI, EDI, EBP for the call
run_result      equ 36
run_after       equ 40                          ; EBX, ESI, EDI, EBP after it
run_esp_moved   equ 56
run_direction   equ 60                          ; the direction flag after it
run_guards_kept equ 64
run_seh_kept    equ 68                          ; fs:[0] as before the call

section .bss
harness_frame   resd 1
esp_at_call     resd 1
ebp_after       resd 1
seh_before      resd 1

section .text

; void harness_call(HarnessRun *run)   (cdecl)
; Four guard words lie between the harness's frame and the routine's
; arguments; the skew misaligns the routine's own entry on purpose. The
; harness keeps its frame in memory, as every register it could use is
; given a mark.
_harness_call:
        push    ebp
        mov     ebp, esp
        push    ebx
        push    esi
        push    edi
        mov     ecx, [ebp + 8]
        push    GUARD                           ; [ebp - 16] .. [ebp - 28]
        push    GUARD
        push    GUARD
        push    GUARD
        sub     esp, [ecx + run_skew]
        push    dword [ecx + run_call]
        push    dword [ecx + run_count]
        push    dword [ecx + run_args]
        push    dword [ecx + run_function]
        mov     [harness_frame], ebp
        mov     eax, [fs:0]
        mov     [seh_before], eax
        mov     ebx, [ecx + run_marks]
        mov     esi, [ecx + run_marks + 4]
        mov     edi, [ecx + run_marks + 8]
        mov     ebp, [ecx + run_marks + 12]
        mov     [esp_at_call], esp
        call    _kvusb_call_any
        mov     [ebp_after], ebp
        mov     ebp, [harness_frame]
        mov     ecx, [ebp + 8]
        mov     [ecx + run_result], eax
        mov     [ecx + run_after], ebx
        mov     [ecx + run_after + 4], esi
        mov     [ecx + run_after + 8], edi
        mov     eax, [ebp_after]
        mov     [ecx + run_after + 12], eax
        pushfd
        pop     eax
        and     eax, EFLAGS_DF
        mov     [ecx + run_direction], eax
        cld                                     ; for the C++ code, whatever came back
        mov     eax, esp
        sub     eax, [esp_at_call]
        mov     [ecx + run_esp_moved], eax
        xor     eax, eax
        mov     edx, [fs:0]
        cmp     edx, [seh_before]
        sete    al
        mov     [ecx + run_seh_kept], eax
        xor     eax, eax
        cmp     dword [ebp - 16], GUARD
        jne     .guards_done
        cmp     dword [ebp - 20], GUARD
        jne     .guards_done
        cmp     dword [ebp - 24], GUARD
        jne     .guards_done
        cmp     dword [ebp - 28], GUARD
        jne     .guards_done
        inc     eax
.guards_done:
        mov     [ecx + run_guards_kept], eax
        lea     esp, [ebp - 12]
        pop     edi
        pop     esi
        pop     ebx
        pop     ebp
        ret

; int32_t stdcall4_writes_fourth(a, b, c, d)   (stdcall)
; Believes it has four parameters: overwrites the fourth, removes 16 bytes
; and returns the first.
_stdcall4_writes_fourth:
        mov     dword [esp + 16], FOURTH_WRITTEN
        mov     eax, [esp + 4]
        ret     16

; int32_t alignment_and_gap()   EAX: how many arguments it was given
; Bit 0 of the result: ESP + 4 was a multiple of 16 at entry (ESP was at the
; call). Bit 1: the 16 bytes above the arguments were zero. Removes nothing.
_alignment_and_gap:
        xor     edx, edx
        lea     ecx, [esp + 4]
        test    ecx, 15
        jnz     .gap
        or      edx, 1
.gap:
        lea     ecx, [ecx + eax * 4]
        mov     eax, [ecx]
        or      eax, [ecx + 4]
        or      eax, [ecx + 8]
        or      eax, [ecx + 12]
        jnz     .done
        or      edx, 2
.done:
        mov     eax, edx
        ret

; A callee that clobbers every register the routine must give back, sets
; the direction flag (as a backward copy would) and then faults with EAX 0:
; as address, as divisor or as call target; or after the optional third
; argument has set the overflow flag. _fault_<name>_at is the faulting
; instruction, _fault_<name>_end the callee's end.
%macro faulting_callee 2-3
global _fault_%1, _fault_%1_at, _fault_%1_end
_fault_%1:
        mov     ebx, CLOBBER
        mov     esi, CLOBBER
        mov     edi, CLOBBER
        mov     ebp, CLOBBER
        std
        xor     eax, eax
        xor     edx, edx
        %3
_fault_%1_at:
        %2
        cld
        ret
_fault_%1_end:
%endmacro

faulting_callee read, {mov eax, [eax]}
faulting_callee write, {mov [eax], eax}
faulting_callee divide, {div eax}
faulting_callee illegal, {ud2}
faulting_callee privileged, {hlt}
faulting_callee null_call, {call eax}
faulting_callee breakpoint, {int3}
; idiv of INT_MIN by -1 raises an integer overflow on Windows but a
; division by zero under wine; into raises it on both. 0 - INT_MIN sets OF.
faulting_callee overflow, {into}, {cmp eax, 0x80000000}

; A callee that saves the callee-saved registers as compiled code does,
; zeroes them and reads address 0, never getting to restore them.
global _fault_pushed, _fault_pushed_at, _fault_pushed_end
_fault_pushed:
        push    ebx
        push    esi
        push    edi
        push    ebp
        xor     ebx, ebx
        xor     esi, esi
        xor     edi, edi
        xor     ebp, ebp
        xor     eax, eax
_fault_pushed_at:
        mov     eax, [eax]
        pop     ebp
        pop     edi
        pop     esi
        pop     ebx
        ret
_fault_pushed_end:

; int32_t handles_own_fault()
; Registers its own SEH frame around a read of address 0; its handler
; (_own_fault_handler in call_routine_check.cpp) resumes it at
; _handles_own_fault_resume, and it returns OWN_FAULT_RESULT.
_handles_own_fault:
        push    _own_fault_handler
        push    dword [fs:0]
        mov     [fs:0], esp
        xor     eax, eax
_handles_own_fault_at:
        mov     eax, [eax]
_handles_own_fault_resume:
        pop     dword [fs:0]
        add     esp, 4
        mov     eax, OWN_FAULT_RESULT
        ret
