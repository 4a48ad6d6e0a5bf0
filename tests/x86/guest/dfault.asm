; Faults while delivering an exception: a benign one followed by a contributory one (the
; second delivered), a contributory one followed by a page fault (the page fault delivered),
; two contributory ones and a page fault followed by a contributory one (#DF with error code
; 0), and a fault while delivering #DF: the processor shuts down. The program goes on behind
; that either through the resume vector at 40:67 (the core's restart) or, where the machine
; boots anew (qemu's), through the mark it left in CMOS byte 34h.
;
; The #NP of the first case is printed without its EXT bit, which qemu leaves clear for a
; fault while delivering an exception (the unit tests hold the core to the processor's 1).
%include "common.inc"
%include "pm.inc"

PDIR            equ 0x10000
PTAB            equ 0x11000
HOLE            equ 0x30000             ; a page left out of the identity map
IDT_SPLIT       equ HOLE + 0x1000 - 14 * 8  ; an IDT copy whose vectors 0-13 lie in the hole

CMOS_MARK       equ 0x34

main:           mov al, CMOS_MARK
                out 0x70, al
                in al, 0x71
                cmp al, 0xA5
                jne .first
                mov al, CMOS_MARK
                out 0x70, al
                mov al, 0
                out 0x71, al
                jmp resumed
.first:         call pm_enter
                mov ax, SEL_DATA32
                mov fs, ax
                SETGATE 8, ABS(exc_8), 0x86

                LABEL ud_np
                mov word [fixup], fix_skip2
                and byte [idt + 6 * 8 + 5], 0x7F
                SETGATE 11, ABS(exc_np_noext), 0x86
                ud2
                SETGATE 11, ABS(exc_11), 0x86
                or byte [idt + 6 * 8 + 5], 0x80

                LABEL gp_np
                and byte [idt + 13 * 8 + 5], 0x7F
                mov ax, 0xFFF8
                mov ds, ax
                or byte [idt + 13 * 8 + 5], 0x80

                ; identity paging of the first 4 MB without the hole, and the IDT copy
                mov ebx, PTAB
                mov eax, 3
.map:           mov [fs:ebx], eax
                add eax, 0x1000
                add ebx, 4
                cmp ebx, PTAB + 4096
                jb .map
                mov ebx, PTAB + (HOLE >> 12) * 4
                mov dword [fs:ebx], 0
                mov ebx, PDIR
                mov dword [fs:ebx], PTAB | 3
                mov ebx, PDIR + 4
.dir:           mov dword [fs:ebx], 0
                add ebx, 4
                cmp ebx, PDIR + 4096
                jb .dir
                mov si, idt
                mov ebx, IDT_SPLIT
.copy:          mov al, [si]
                mov [fs:ebx], al
                inc si
                inc ebx
                cmp si, idt_end
                jb .copy
                mov eax, PDIR
                mov cr3, eax
                mov eax, cr0
                or eax, 0x80000000
                mov cr0, eax

                LABEL gp_pf
                mov word [fixup], fix_cr2
                lidt [idt_split]
                mov ax, 0xFFF8
                mov ds, ax
                lidt [idt_desc]

                LABEL pf_gp
                mov word [fixup], fix_skip4
                mov word [idt + 14 * 8 + 2], 0xFFF8
                mov ebx, HOLE
                mov al, [fs:ebx]
                mov word [idt + 14 * 8 + 2], SEL_CODE16

                mov eax, cr0
                and eax, 0x7FFFFFFF
                mov cr0, eax

                LABEL shutdown
                call putnl
                mov al, CMOS_MARK
                out 0x70, al
                mov al, 0xA5
                out 0x71, al
                mov word [0x467], ABS(resumed)
                mov word [0x469], 0
                and byte [idt + 8 * 8 + 5], 0x7F
                and byte [idt + 13 * 8 + 5], 0x7F
                mov ax, 0xFFF8
                mov ds, ax
                mov si, msg_alive
                call puts
                DONE

resumed:        cli
                xor ax, ax
                mov ds, ax
                mov ss, ax
                mov sp, 0x7C00
                mov si, msg_resumed
                call puts
                DONE

                EXC_ERR 8

exc_np_noext:   push bp
                mov bp, sp
                and byte [bp + 2], 0xFE
                pop bp
                push word 11
                jmp exc_common

; The page fault of the IDT read: CR2 too, then the segment load is skipped.
fix_cr2:        mov eax, cr2
                call puthex32
                call putnl
                add word [bp], 2
                ret
fix_skip4:      add word [bp], 4
                ret

msg_alive:      db 'ALIVE', 10, 0
msg_resumed:    db 'RESUMED', 10, 0
idt_split:      dw idt_end - idt - 1
                dd IDT_SPLIT

                GDT_BEGIN
                GDT_END
                PROGRAM_END
