; Multiplication and division in every size: MUL and IMUL with one, two and three operands,
; DIV and IDIV, and the divide error (its handler steps over the faulting instruction).
%include "common.inc"
%include "cases.inc"

MULFLAGS        equ 0x0801              ; CF and OF; the others are undefined

main:           mov word [0], divide_error
                mov word [2], 0
                LABEL mul
                call putnl
                RUN puthex16, MULFLAGS, 0, mul cl
                RUN puthex16, MULFLAGS, 0, mul cx
                RUN puthex32, MULFLAGS, 0, mul ecx
                RUN puthex32, MULFLAGS, 0, call edxeax_mul
                RUN puthex16, MULFLAGS, 2, mul byte [bx + si]
                RUN puthex16, MULFLAGS, 1, a32 mul word [ebx + esi * 2]
                LABEL imul
                call putnl
                RUN puthex16, MULFLAGS, 0, imul cl
                RUN puthex16, MULFLAGS, 0, imul cx
                RUN puthex32, MULFLAGS, 0, imul ecx
                RUN puthex16, MULFLAGS, 0, imul ax, cx
                RUN puthex32, MULFLAGS, 0, imul eax, ecx
                RUN puthex16, MULFLAGS, 0, imul ax, cx, -7
                RUN puthex32, MULFLAGS, 0, imul eax, ecx, 0x10001
                RUN puthex32, MULFLAGS, 0, a32 imul eax, [ebx + esi * 2 + 4], 3
                RUN puthex16, MULFLAGS, 0, imul ax, [bx + si + 4]
                LABEL div
                call putnl
                RUN puthex32, 0, 0, call div8
                RUN puthex32, 0, 0, call div16
                RUN puthex32, 0, 0, call div32
                RUN puthex32, 0, 0, call idiv8
                RUN puthex32, 0, 0, call idiv16
                RUN puthex32, 0, 0, call idiv32
                call divide_errors
                call putnl
                DONE

; EDX:EAX after a 32-bit MUL, folded into EAX for printing.
edxeax_mul:     mul ecx
                xor eax, edx
                ret

; The divisions: EAX (or AX) by CL, CX or ECX, with a divisor made nonzero and a dividend
; whose quotient fits; quotient and remainder folded into EAX.
div8:           or cl, 1
                and ax, 0x00FF
                div cl
                ret
div16:          or cx, 1
                xor dx, dx
                div cx
                shl edx, 16
                mov dx, ax
                mov eax, edx
                ret
div32:          or ecx, 1
                xor edx, edx
                div ecx
                xor eax, edx
                ret
idiv8:          or cl, 1
                cbw
                idiv cl
                ret
idiv16:         or cx, 1
                cwd
                idiv cx
                shl edx, 16
                mov dx, ax
                mov eax, edx
                ret
idiv32:         or ecx, 1
                cdq
                idiv ecx
                xor eax, edx
                ret

; Divide errors: DIV CL with CL = 0, IDIV with a quotient too large, in 16 and 32 bits.
divide_errors:  mov ax, 0x1234
                xor cl, cl
                div cl                  ; 2 bytes
                mov dx, 0x7FFF
                mov ax, 0xFFFF
                mov cx, 2
                idiv cx                 ; 2 bytes
                mov edx, 0x7FFFFFFF
                mov eax, 0xFFFFFFFF
                mov ecx, 2
                idiv ecx                ; 3 bytes
                ret

; The handler steps over a DIV/IDIV of 2 or 3 bytes (66h in front makes 3).
divide_error:   push bp
                mov bp, sp
                push si
                push ds
                push ax
                xor ax, ax
                mov ds, ax
                mov si, [bp + 2]
                mov al, 'D'
                call putc
                mov al, 'E'
                call putc
                add word [bp + 2], 2
                cmp byte [si], 0x66
                jne .two
                inc word [bp + 2]
.two:           pop ax
                pop ds
                pop si
                pop bp
                iret

                CASE_DATA
                PROGRAM_END
