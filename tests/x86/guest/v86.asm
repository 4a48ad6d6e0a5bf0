; Virtual-8086 mode: entered by IRETD from ring 0 with VM set, left by INT through a DPL 3
; gate (IOPL 3) to a 32-bit ring-0 handler, which prints the whole frame (EIP, CS, EFLAGS,
; ESP, SS, ES, DS, FS, GS) and the nulled data segments, and IRETDs back. With IOPL 0 then
; CLI, PUSHF and INT n raise #GP(0), INT3 through a ring-0 gate #GP(1Ah), and LGDT, LMSW,
; CLTS, MOV from CR0 and HLT #GP(0).
%include "common.inc"
%include "pm.inc"

SEL_TSS         equ 0x28

main:           call pm_enter
                mov ax, SEL_TSS
                ltr ax
                mov word [idt + 0x0D * 8], ABS(gp32)
                mov word [idt + 0x0D * 8 + 2], SEL_CODE32
                mov word [idt + 0x0D * 8 + 4], 0x8E00
                mov word [idt + 0x30 * 8], ABS(int32)
                mov word [idt + 0x30 * 8 + 2], SEL_CODE32
                mov word [idt + 0x30 * 8 + 4], 0xEE00
                LABEL enter
                call putnl
                push dword 0x3456               ; GS
                push dword 0x2345               ; FS
                push dword 0                    ; DS
                push dword 0x1234               ; ES
                push dword 0                    ; SS
                push dword 0x6000               ; ESP
                push dword 0x00023002           ; EFLAGS: VM, IOPL 3
                push dword 0                    ; CS
                push dword v86code              ; EIP
                iretd

v86code:        LABEL v86
                pushfd
                pop eax
                and eax, 0x00037FD5
                call puthex32
                mov ax, es
                call puthex16
                call putnl
                cli
                sti
                int 0x30
                LABEL back
                mov ax, fs
                call puthex16
                call putnl
                cli
                pushf
                int 0x30
                int3
                lgdt [0]
                lmsw ax
                clts
                mov eax, cr0
                hlt

                bits 32
gp32:           mov [ss:ABS(seen_ds)], ds
                mov [ss:ABS(seen_es)], es
                jmp common32
int32:          mov [ss:ABS(seen_ds)], ds
                mov [ss:ABS(seen_es)], es
                push dword 0xFFFFFFFF
common32:       mov ax, SEL_DATA32
                mov ds, ax
                mov es, ax
                jmp SEL_CODE16:print16
resume32:       add esp, 4
                iretd
                bits 16

; The frame at ESP: error code, EIP, CS, EFLAGS, ESP, SS, ES, DS, FS, GS.
print16:        mov ax, SEL_DATA16
                mov ds, ax
                mov es, ax
                mov al, '@'
                call putc
                mov eax, [esp]
                call puthex16
                call putsp
                mov eax, [esp + 4]
                call puthex32
                call putsp
                mov eax, [esp + 8]
                call puthex16
                call putsp
                mov eax, [esp + 12]
                and eax, 0x00037FD5
                call puthex32
                call putsp
                mov eax, [esp + 16]
                call puthex32
%assign o 20
%rep 5
                call putsp
                mov eax, [esp + o]
                call puthex16
%assign o o + 4
%endrep
                call putsp
                mov ax, [seen_ds]
                call puthex16
                call putsp
                mov ax, [seen_es]
                call puthex16
                call putnl
                movzx bx, byte [step]
                inc byte [step]
                cmp bx, 9
                je .finish
                test bx, bx
                jnz .skip
                and dword [esp + 12], ~0x3000   ; from now on IOPL 0
                jmp dword SEL_CODE32:ABS(resume32)
.skip:          movzx eax, byte [skips + bx]
                add [esp + 4], eax
                jmp dword SEL_CODE32:ABS(resume32)
.finish:        DONE

step:           db 0
skips:          db 0, 1, 1, 2, 1, 5, 3, 2, 3
seen_ds:        dw 0
seen_es:        dw 0

                align 4
tss:            dd 0, 0x7000, SEL_DATA32
                times 102 - 12 db 0
                dw 104                          ; the I/O bitmap: every port allowed
                times 32 db 0
                db 0xFF

                GDT_BEGIN
                DESC ABS(tss), 136, 0x89        ; 28
                GDT_END
                PROGRAM_END
