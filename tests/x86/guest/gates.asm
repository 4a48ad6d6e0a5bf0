; Privilege levels: down to ring 3 by RETF, a call gate to ring 0 with two parameters copied
; to the inner stack (and RETF 4 back, which nulls a segment ring 3 may not hold), INT from
; ring 3 through a DPL 3 gate with the stack switch (and IRET back), a gate ring 3 may not
; use, and the privileged instructions ring 3 may not run.
%include "common.inc"
%include "pm.inc"

SEL_UCODE       equ 0x28
SEL_UDATA       equ 0x30
SEL_TSS         equ 0x38
SEL_GATE        equ 0x40
SEL_FINISH      equ 0x48

main:           call pm_enter
                mov ax, SEL_TSS
                ltr ax
                SETGATE 0x30, int30, 0xE6
                SETGATE 0x31, int30, 0x86
                pushf                           ; IOPL 3: ring 3 may print
                pop ax
                or ax, 0x3000
                push ax
                popf
                LABEL ring3
                push word SEL_UDATA | 3
                push word 0x6000
                push word SEL_UCODE | 3
                push word user
                retf

user:           mov ax, SEL_UDATA | 3
                mov ds, ax
                mov es, ax
                call where
                call putnl
                LABEL gate
                push word 0x1111
                push word 0x2222
                call SEL_GATE | 3:0
                call where
                mov ax, es
                call puthex16
                call putnl
                LABEL int30
                int 0x30
                call where
                call putnl
                mov word [fixup], fix_skip2
                LABEL int31
                int 0x31
                call where
                call putnl
                mov word [fixup], fix_skip1
                LABEL hlt
                hlt
                call putnl
                mov word [fixup], fix_skip3
                LABEL movcr
                mov eax, cr0
                call putnl
                mov word [fixup], fix_skip5
                LABEL lgdt
                lgdt [gdt_desc]
                call putnl
                LABEL cli
                cli
                sti
                cli
                call putnl
                call SEL_FINISH | 3:0

; CS, SS, SP, then a space.
where:          mov ax, cs
                call puthex16
                call putsp
                mov ax, ss
                call puthex16
                call putsp
                mov ax, sp
                add ax, 2
                call puthex16
                call putsp
                ret

; Ring 0 through the gate: the frame (IP, CS, the two parameters, SP, SS), then back.
inner:          push bp
                mov bp, sp
                add bp, 2
                call where
                FRAME 6, 0
                call putnl
                mov ax, SEL_DATA16
                mov es, ax
                pop bp
                retf 4

int30:          push bp
                mov bp, sp
                add bp, 2
                call where
                FRAME 2, 0
                FRAMEFLAGS 4
                FRAME 2, 6
                call putnl
                pop bp
                iret

finish:         mov ax, SEL_DATA16
                mov ds, ax
                LABEL finish
                call where
                call putnl
                DONE


tss:            dd 0, 0x7000, SEL_DATA16
                times 104 - 12 db 0

                GDT_BEGIN
                DESC 0, 0xFFFF, 0xFA            ; 28: code, DPL 3
                DESC 0, 0xFFFF, 0xF2            ; 30: data, DPL 3
                DESC ABS(tss), 103, 0x89        ; 38: 32-bit TSS
                GATE ABS(inner), SEL_CODE16, 0xE4, 2    ; 40: call gate, DPL 3, two words
                GATE ABS(finish), SEL_CODE16, 0xE4, 0   ; 48: call gate, DPL 3
                GDT_END
                PROGRAM_END
