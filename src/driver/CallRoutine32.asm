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
; Any exception raised inside the callee that nothing inside the callee
; handles (a hardware fault, a stack overflow, or a software exception such
; as a C++ or Delphi one, raised with RaiseException) reaches this routine's
; SEH frame: its handler notes the exception in *call, unwinds the frames
; above, and the routine returns 0. A breakpoint is reported at its int3
; (Windows backs EIP up over it) and, like the others, not resumed, which
; would run the int3 again: the callee is left there. After a stack overflow
; the caller puts the stack's guard page back (kvusb::rearmStackGuard).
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

EXCEPTION_UNWIND                equ 6           ; unwinding or exit-unwinding
ExceptionContinueSearch         equ 1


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

; Where a fault resumes: EBP is the routine's again, and ESP its SEH record.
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
        mov     eax, ExceptionContinueSearch
        test    dword [esi + 4], EXCEPTION_UNWIND
        jnz     .return
        ; Every exception code: the callee left it unhandled.
        mov     eax, [esi]                      ; ExceptionCode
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
        ; Resumes the routine directly, as a compiler's __except does: a
        ; handler's ExceptionContinueExecution would make the dispatcher
        ; raise STATUS_NONCONTINUABLE_EXCEPTION for an exception raised as
        ; noncontinuable (a C++ or Delphi one). The dispatcher's frames lie
        ; below the routine's and are left behind. Some Windows versions'
        ; RtlUnwind does not keep EBX, ESI and EDI.
        mov     edi, [ebp + 12]
        lea     ebp, [edi - registration]
        mov     esp, edi
        jmp     _kvusb_call_any.faulted
.return:
        pop     edi
        pop     esi
        pop     ebx
        pop     ebp
        ret
