; Into protected mode and back: segment loads and the faults they raise (each fault's handler
; mends the cause and the instruction runs again), exceptions with their error codes, far
; calls at one level, LLDT and an LDT segment, LTR and the busy bit, LAR, LSL, VERR and VERW.
%include "common.inc"
%include "pm.inc"

SEL_RO          equ 0x28
SEL_NP          equ 0x30
SEL_XONLY       equ 0x38
SEL_LDT         equ 0x40
SEL_TSS         equ 0x48
SEL_GATE        equ 0x50
SEL_DPL3        equ 0x58

; name, segment register, selector: loads it, prints the selector it then holds.
%macro SLOAD 3
                LABEL %1
                mov ax, %3
                mov %2, ax
                mov bx, %2
                mov ax, SEL_DATA16
                mov ds, ax
                mov ss, ax
                mov ax, bx
                call puthex16
                call putnl
%endmacro

; instruction, selector: prints ZF and the destination (preset to AAAAh).
%macro INSPECT 2
                mov cx, %2
                mov ebx, 0xAAAAAAAA
                %1
                pushf
                pop ax
                shr ax, 6
                and al, 1
                call puthex8
                call putsp
                mov eax, ebx
                call puthex32
                call putsp
%endmacro

main:           LABEL enter
                call pm_enter
                smsw ax
                and ax, 1
                call puthex16
                call putnl
                mov word [fixup], fix_ax

                SLOAD ds_null, ds, 0
                SLOAD ss_null, ss, 0
                SLOAD ss_readonly, ss, SEL_RO
                SLOAD ss_absent, ss, SEL_NP
                SLOAD ds_absent, ds, SEL_NP
                SLOAD ds_beyond, ds, 0x1000
                SLOAD ds_execonly, ds, SEL_XONLY
                SLOAD ds_code, ds, SEL_CODE16
                xor ax, ax
                lldt ax
                SLOAD ds_noldt, ds, 0x0C
                SLOAD ss_rpl3, ss, SEL_DATA16 | 3
                SLOAD es_rpl3, es, SEL_DATA16 | 3
                SLOAD es_dpl3, es, SEL_DPL3 | 3
                SLOAD ss_dpl3, ss, SEL_DPL3

                LABEL ldt
                mov ax, SEL_LDT
                lldt ax
                sldt ax
                call puthex16
                call putsp
                mov ax, 0x04
                mov fs, ax
                mov ax, fs
                call puthex16
                call putsp
                mov eax, [fs:0]
                call puthex32
                call putnl

                mov word [fixup], fix_skip3
                LABEL ltr
                mov al, [gdt + SEL_TSS + 5]
                call puthex8
                call putsp
                mov ax, SEL_TSS
                ltr ax
                mov al, [gdt + SEL_TSS + 5]
                call puthex8
                call putsp
                str ax
                call puthex16
                call putnl
                mov ax, SEL_TSS
                ltr ax                          ; busy now: #GP(48h), skipped

                mov word [fixup], fix_skip2
                LABEL ud2
                ud2
                call putnl
                mov word [fixup], fix_divisor
                LABEL div0
                mov ax, 100
                div byte [divisor]
                call puthex16
                call putnl
                mov word [fixup], fix_bound
                LABEL bound
                mov ax, 11
                bound ax, [bounds]
                call puthex16
                call putnl
                LABEL int5
                int 5
                call putnl

                LABEL farcall
                call SEL_CODE16:farproc
                call puthex16
                call putnl

                LABEL arpl
                mov ax, 0x0010
                mov bx, 0x0003
                arpl ax, bx
                call arpl_out
                mov word [cell], 0x0013
                mov bx, 0x0001
                arpl [cell], bx
                mov ax, [cell]
                call arpl_out
                call putnl

                LABEL lar
                call putnl
%assign i 0
%rep 9
                mov si, i
                call inspect_one
%assign i i + 1
%endrep

                LABEL verify_rpl3
                INSPECT {verr cx}, SEL_DATA16 | 3
                INSPECT {verw cx}, SEL_DATA16 | 3
                INSPECT {verr cx}, SEL_DPL3 | 3
                INSPECT {verw cx}, SEL_DPL3 | 3
                call putnl

                call pm_leave
                LABEL real
                mov ax, 0x1234
                mov es, ax
                mov ax, es
                call puthex16
                call putnl
                DONE

inspect_one:    add si, si
                mov dx, [probes + si]
                mov ax, dx
                call puthex16
                call putsp
                INSPECT {lar bx, cx}, dx
                INSPECT {lar ebx, ecx}, dx
                INSPECT {lsl bx, cx}, dx
                INSPECT {lsl ebx, ecx}, dx
                INSPECT {verr cx}, dx
                INSPECT {verw cx}, dx
                call putnl
                ret

probes:         dw 0, SEL_CODE16, SEL_DATA16, SEL_RO, SEL_NP, SEL_XONLY, SEL_LDT, SEL_TSS, SEL_GATE

farproc:        mov ax, cs
                retf

; AX and ZF.
arpl_out:       pushf
                call puthex16
                call putsp
                pop ax
                shr ax, 6
                and al, 1
                call puthex8
                call putsp
                ret

cell:           dw 0

; The mends: a good selector in AX; the instruction skipped; a divisor that is not 0.
fix_ax:         mov ax, SEL_DATA16
                ret
fix_divisor:    mov byte [divisor], 7
                ret
fix_bound:      mov ax, 5
                ret

divisor:        db 0
bounds:         dw 2, 10

                align 8
ldt_base:       DESC ABS(ldt_probe), 3, 0x92
ldt_probe:      dd 0x600DCAFE

tss:            times 104 db 0

                GDT_BEGIN
                DESC 0, 0xFFFF, 0x90            ; 28: data, read-only
                DESC 0, 0xFFFF, 0x12            ; 30: data, writable, not present
                DESC 0, 0xFFFF, 0x98            ; 38: code, execute-only
                DESC ABS(ldt_base), 7, 0x82     ; 40: LDT
                DESC ABS(tss), 103, 0x89        ; 48: 32-bit TSS, available
                GATE ABS(farproc), SEL_CODE16, 0x84, 0  ; 50: call gate
                DESC 0, 0xFFFF, 0xF2            ; 58: data, DPL 3
                GDT_END
                PROGRAM_END
