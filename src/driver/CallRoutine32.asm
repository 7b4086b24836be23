; kvusb_call_any: calls a 32-bit driver function of up to three 32-bit
; arguments so that it works whichever convention the function was built in.
;
;   int32_t kvusb_call_any(const void *function, const uint32_t args[3],
;                          uint32_t count, KvusbRawCall *call);   (cdecl)
;
; stdcall, cdecl and Pascal's register convention differ only in where the
; callee reads its arguments and who takes them off the stack. So the
; arguments go both into EAX, EDX and ECX (where a register-convention callee
; reads them; for the others these are scratch registers) and onto the stack,
; right to left (where stdcall and cdecl callees read them). After the call
; the routine notes how many bytes the callee removed (4 x count for stdcall,
; 0 for the others) and puts ESP back itself, so no callee can leave the
; caller's stack moved.
;
; The call is 16-byte aligned, as i686 MinGW code assumes, and 16 zeroed
; bytes lie above the arguments, so that a callee reading or writing
; parameters it was not given touches only those.
;
; A hardware exception raised inside the callee (access violation, integer
; division by zero or overflow, illegal or privileged instruction,
; breakpoint) that nothing inside the callee handles reaches this routine's
; SEH frame: its handler notes the exception in *call, unwinds the frames
; above, and the routine returns 0. A breakpoint is reported at its int3
; (Windows backs EIP up over it) and, like the others, not resumed, which
; would run the int3 again: the callee is left there. A stack overflow is
; left to Windows, which ends the program: with its guard page used up, the
; thread's stack would fail without warning the next time.
;
; KvusbRawCall (src/driver/DriverCall.h):
;   +0  int32_t  removedBytes
;   +4  uint32_t faultCode      0 unless the callee faulted
;   +8  uint32_t faultAddress
;   +12 uint32_t accessKind     ExceptionInformation[0] of an access violation
;   +16 uint32_t accessAddress  ExceptionInformation[1]

bits 32

; The object is SafeSEH-compatible: @feat.00 says so, and where the linker
; builds a SafeSEH table (link.exe, lld-link; KVUSB_SAFESEH defined) its one
; exception handler is listed for it. GNU ld builds no such table and would
; put the list into the image as a section at address 0, which Windows
; refuses to load.
global @feat.00
@feat.00 equ 1

global _kvusb_call_any
extern _RtlUnwind@16

STATUS_BREAKPOINT               equ 0x80000003
STATUS_ACCESS_VIOLATION         equ 0xC0000005
STATUS_ILLEGAL_INSTRUCTION      equ 0xC000001D
STATUS_INTEGER_DIVIDE_BY_ZERO   equ 0xC0000094
STATUS_INTEGER_OVERFLOW         equ 0xC0000095
STATUS_PRIVILEGED_INSTRUCTION   equ 0xC0000096
EXCEPTION_UNWIND                equ 6           ; unwinding or exit-unwinding
ExceptionContinueExecution      equ 0
ExceptionContinueSearch         equ 1

; CONTEXT fields (i386)
CONTEXT_Ebp                     equ 180
CONTEXT_Eip                     equ 184
CONTEXT_Esp                     equ 196

; The routine's frame, from EBP
function        equ 8
args            equ 12
count           equ 16
call_record     equ 20
saved_registers equ 12                          ; EBX, ESI, EDI below EBP
registration    equ -20                         ; the SEH record: next, handler

section .text

_kvusb_call_any:
        push    ebp
        mov     ebp, esp
        push    ebx
        push    esi
        push    edi
        push    call_faulted_handler            ; [ebp-16] handler
        push    dword [fs:0]                    ; [ebp-20] next record
        mov     [fs:0], esp

        mov     esi, [ebp + args]
        mov     ecx, [ebp + count]
        lea     ebx, [ecx * 4]                  ; argument bytes
        ; ESP at the call: below the arguments and 16 zeroed bytes, aligned.
        mov     edi, esp
        sub     edi, ebx
        sub     edi, 16
        and     edi, -16
        lea     esp, [edi + ebx + 16]
        xor     eax, eax
        push    eax
        push    eax
        push    eax
        push    eax
.push_argument:
        test    ecx, ecx
        jz      .call
        dec     ecx
        push    dword [esi + ecx * 4]
        jmp     .push_argument
.call:
        mov     eax, [esi]
        mov     edx, [esi + 4]
        mov     ecx, [esi + 8]
        call    [ebp + function]
        ; EDI, which every convention preserves, still holds ESP at the call.
        mov     ecx, esp
        sub     ecx, edi
        mov     edx, [ebp + call_record]
        mov     [edx], ecx
.leave:
        mov     ecx, [ebp + registration]
        mov     [fs:0], ecx
        lea     esp, [ebp - saved_registers]
        pop     edi
        pop     esi
        pop     ebx
        pop     ebp
        ret

; Where a fault resumes: ESP and EBP are the routine's again.
.faulted:
        cld
        xor     eax, eax
        jmp     .leave

; EXCEPTION_DISPOSITION handler(EXCEPTION_RECORD *record, void *frame,
;                               CONTEXT *context, void *dispatcher)   (cdecl)
; "frame" is the routine's SEH record, 20 bytes below its EBP.
%ifdef KVUSB_SAFESEH
safeseh call_faulted_handler
%endif
call_faulted_handler:
        push    ebp
        mov     ebp, esp
        push    ebx
        push    esi
        push    edi
        mov     esi, [ebp + 8]                  ; EXCEPTION_RECORD
        mov     edi, [ebp + 12]                 ; the routine's SEH record
        test    dword [esi + 4], EXCEPTION_UNWIND
        jnz     .search
        mov     eax, [esi]                      ; ExceptionCode
        cmp     eax, STATUS_ACCESS_VIOLATION
        je      .handle
        cmp     eax, STATUS_ILLEGAL_INSTRUCTION
        je      .handle
        cmp     eax, STATUS_INTEGER_DIVIDE_BY_ZERO
        je      .handle
        cmp     eax, STATUS_INTEGER_OVERFLOW
        je      .handle
        cmp     eax, STATUS_PRIVILEGED_INSTRUCTION
        je      .handle
        cmp     eax, STATUS_BREAKPOINT
        je      .handle
.search:
        mov     eax, ExceptionContinueSearch
        jmp     .return
.handle:
        mov     edx, [edi - registration + call_record]
        mov     [edx + 4], eax
        mov     eax, [esi + 12]                 ; ExceptionAddress
        mov     [edx + 8], eax
        mov     eax, [esi + 20]                 ; ExceptionInformation[0]
        mov     [edx + 12], eax
        mov     eax, [esi + 24]                 ; ExceptionInformation[1]
        mov     [edx + 16], eax
        ; Runs the unwind handlers of the frames above the routine's and
        ; makes the routine's record the innermost again.
        push    0
        push    esi
        push    0
        push    edi
        call    _RtlUnwind@16
        ; Some Windows versions' RtlUnwind does not keep EBX, ESI and EDI.
        mov     edi, [ebp + 12]
        mov     ecx, [ebp + 16]                 ; CONTEXT
        mov     [ecx + CONTEXT_Esp], edi
        lea     eax, [edi - registration]
        mov     [ecx + CONTEXT_Ebp], eax
        mov     dword [ecx + CONTEXT_Eip], _kvusb_call_any.faulted
        mov     eax, ExceptionContinueExecution
.return:
        pop     edi
        pop     esi
        pop     ebx
        pop     ebp
        ret
