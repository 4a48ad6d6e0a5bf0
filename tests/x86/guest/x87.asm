; The coprocessor: FLDPI, FSQRT of 2, FIST under each rounding mode, FCOM and FSTSW AX,
; FSAVE, FINIT and FRSTOR, FSTENV and FLDENV (16 and 32-bit forms), and a long run of
; coprocessor work that the timer interrupts, whose handler uses the coprocessor too.
%include "common.inc"

; Prints the qword at %1 (high dword first).
%macro PQ 1
                mov eax, [%1 + 4]
                call puthex32
                mov eax, [%1]
                call puthex32
                call putsp
%endmacro

main:           fninit
                LABEL fldpi
                fldpi
                fstp qword [q]
                PQ q
                call putnl

                LABEL fsqrt
                fld1
                fadd st0, st0
                fsqrt
                fld st0
                fstp qword [q]
                PQ q
                fstp tword [t]
                mov ax, [t + 8]
                call puthex16
                PQ t
                call putnl

                LABEL fist
                call putnl
                xor si, si
.rc:            fldcw [cws + si]
                mov ax, [cws + si]
                call puthex16
                call putsp
                xor di, di
.v:             fld qword [values + di]
                fistp dword [d]
                mov eax, [d]
                call puthex32
                call putsp
                add di, 8
                cmp di, 5 * 8
                jb .v
                fld qword [values]
                fistp word [d]
                mov ax, [d]
                call puthex16
                call putsp
                fld qword [values + 8]
                fistp qword [q]
                PQ q
                call putnl
                add si, 2
                cmp si, 8
                jb .rc
                fldcw [cws]

                LABEL fcom
                xor si, si
.c:             fld qword [values + si]
                fcom qword [values + 8]
                fstsw ax
                and ax, 0x4700
                call puthex16
                call putsp
                fstp st0
                add si, 8
                cmp si, 6 * 8
                jb .c
                fldz
                fld1
                fcompp
                fnstsw [d]
                mov ax, [d]
                and ax, 0x4700
                call puthex16
                call putnl

                LABEL fsave
                fld1
                fldpi
                fld qword [values]
                fsave [image]
                mov ax, [image]
                call puthex16
                call putsp
                mov ax, [image + 2]
                call puthex16
                call putsp
                mov ax, [image + 4]
                call puthex16
                call putsp
                fnstsw ax
                call puthex16
                call putsp
                fld1
                fld1
                frstor [image]
                fnstsw ax
                and ax, 0x3800
                call puthex16
                call putsp
                fstp qword [q]
                PQ q
                fstp qword [q]
                PQ q
                fstp qword [q]
                PQ q
                call putnl

                LABEL fstenv
                fld1
                fldcw [cws + 6]
                fstenv [env]
                fldcw [cws + 2]
                fldenv [env]
                fnstcw [d]
                mov ax, [d]
                call puthex16
                call putsp
                mov ax, [env]
                call puthex16
                call putsp
                mov ax, [env + 2]
                call puthex16
                call putsp
                mov ax, [env + 4]
                call puthex16
                call putsp
                o32 fstenv [env]
                fldcw [cws]
                o32 fldenv [env]
                fnstcw [d]
                mov ax, [d]
                call puthex16
                call putsp
                mov ax, [env + 4]
                call puthex16
                call putsp
                mov ax, [env + 8]
                call puthex16
                call putnl
                fstp st0
                fldcw [cws]

                LABEL interrupted
                mov word [8 * 4], tick
                mov word [8 * 4 + 2], 0
                mov al, 0xFE
                out 0x21, al
                sti
                fldz
                mov ecx, 60000
.l:             fadd qword [one]
                fld1
                fadd st0, st0
                fsubp st1, st0
                fadd qword [two]
                loop .l, ecx
                cli
                fstp qword [q]
                PQ q
                call putnl
                DONE

tick:           fsave [handler_image]
                fldpi
                fsqrt
                fstp qword [handler_out]
                frstor [handler_image]
                push ax
                mov al, 0x20
                out 0x20, al
                pop ax
                iret

                align 8
q:              dq 0
t:              times 10 db 0
                dw 0
d:              dq 0
one:            dq 1.0
two:            dq 2.0
values:         dq 2.5, -2.5, 1.5, -0.5, 7.75, 1e300
cws:            dw 0x037F, 0x077F, 0x0B7F, 0x0F7F
image:          times 94 db 0
env:            times 28 db 0
handler_image:  times 94 db 0
handler_out:    dq 0
                PROGRAM_END
