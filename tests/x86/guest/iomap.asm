; The I/O permission bitmap at ring 3 with IOPL 0: the program prints through port E9h,
; which its bitmap allows; a refused port (80h), a word and a doubleword access with one
; refused byte among theirs, REP OUTSB to an allowed and a refused port (nothing done, CX and
; SI kept), the last port whose bitmap word lies inside the TSS limit and the first beyond
; it, a bitmap offset beyond the limit (every port refused), IOPL 3 (the bitmap not read) and
; a 286 TSS (no bitmap: refused).
%include "common.inc"
%include "pm.inc"

SEL_UCODE       equ 0x28
SEL_UDATA       equ 0x30
SEL_TSS         equ 0x38
SEL_TSS16       equ 0x40

main:           call pm_enter
                mov ax, SEL_TSS
                ltr ax
                SETGATE 0x30, ABS(int_iopl), 0xE6
                SETGATE 0x31, ABS(int_ltr), 0xE6
                SETGATE 0x32, ABS(finish), 0xE6
                LABEL ring3
                TO_RING3
                mov ax, cs
                call puthex16
                pushf
                pop ax
                and ax, 0x3000
                call putsp
                call puthex16
                call putnl
                mov word [fixup], fix_skip2

                LABEL allowed
                in al, 0x7E
                mov dx, 0x7C
                in eax, dx
                call putnl
                LABEL port80
                in al, 0x80
                LABEL word7F
                mov word [fixup], fix_skip1
                mov dx, 0x7F
                in ax, dx
                LABEL dword7E
                mov word [fixup], fix_skip2
                mov dx, 0x7E
                in eax, dx

                LABEL outsb
                mov si, text
                mov cx, 3
                mov dx, 0xE9
                rep outsb
                call putnl
                mov si, text
                mov cx, 3
                mov dx, 0x80
                rep outsb
                call regs

                LABEL limit
                mov word [fixup], fix_skip1
                mov dx, 0xFF
                in al, dx
                mov dx, 0x100
                in al, dx
                mov dx, 0xFFFF
                out dx, al
                call putnl

                LABEL offset
                mov word [fixup], fix_skip2
                call putnl
                mov word [tss + 0x66], 0xDEAD
                out 0xE9, al                    ; refused: the next line is the handler's
                mov word [tss + 0x66], 104
                call putnl

                LABEL iopl3
                int 0x30
                in al, 0x80
                int 0x30
                call putnl

                LABEL tss286
                call putnl
                mov ax, SEL_TSS16
                int 0x31
                in al, 0x7E                     ; refused
                mov ax, SEL_TSS
                int 0x31
                LABEL back
                call putnl
                int 0x32

finish:         DONE            ; at ring 0, where CLI and HLT may run

; CX and SI, then the end of the line.
regs:           mov ax, cx
                call puthex16
                call putsp
                mov ax, si
                call puthex16
                call putnl
                ret

; Ring 0: IOPL of the interrupted code toggled between 0 and 3.
int_iopl:       push bp
                mov bp, sp
                xor word [bp + 6], 0x3000
                pop bp
                iret

; Ring 0: the task register loaded with AX (both TSS descriptors available first).
int_ltr:        and byte [gdt + SEL_TSS + 5], ~2
                and byte [gdt + SEL_TSS16 + 5], ~2
                ltr ax
                iret

text:           db 'abc'

                align 4
tss:            dd 0, 0x7000, SEL_DATA16
                times 102 - 12 db 0
                dw 104                          ; the bitmap: ports 0-FFh, 80h and 81h refused
                times 16 db 0
                db 0x03
                times 15 db 0
                db 0xFF                         ; byte 136, the last inside the limit

tss16:          dw 0, 0x7000, SEL_DATA16
                times 44 - 6 db 0

                GDT_BEGIN
                DESC 0, 0xFFFF, 0xFA            ; 28: code, DPL 3
                DESC 0, 0xFFFF, 0xF2            ; 30: data, DPL 3
                DESC ABS(tss), 136, 0x89        ; 38: 32-bit TSS
                DESC ABS(tss16), 43, 0x81       ; 40: 286 TSS
                GDT_END
                PROGRAM_END
