; A 64 KB ROM image of our own that a PC type starts from (it ends at 1 MB, as an external
; BIOS does): a processor self-test that reports progress codes at port 80h. 01 start,
; 02 stack and calls, 03 protected mode entered (descriptors from the ROM), 04 real mode
; again, 05 a 32-bit multiply checked; AA the end, then port F4h.
                cpu 386
                bits 16
                org 0

%define ROMBASE 0xF0000
%define FLAT(x) (ROMBASE + (x))

start:          cli
                mov al, 0x01
                out 0x80, al
                xor ax, ax
                mov ss, ax
                mov sp, 0x7000
                call stack_ok
                mov al, 0x02
                out 0x80, al
                push cs
                pop ds
                o32 lgdt [gdt_desc]
                mov eax, cr0
                or al, 1
                mov cr0, eax
                jmp 0x08:pm
pm:             mov ax, 0x10
                mov ds, ax
                mov al, 0x03
                out 0x80, al
                mov eax, cr0
                and al, 0xFE
                mov cr0, eax
                jmp 0xF000:rm
rm:             mov al, 0x04
                out 0x80, al
                mov eax, 0x12345
                mov ecx, 0x10001
                mul ecx
                cmp eax, 0x23462345
                jne fail
                mov al, 0x05
                out 0x80, al
                mov al, 0xAA
                out 0x80, al
                mov al, 0
                out 0xF4, al
halt:           hlt
                jmp halt
fail:           mov al, 0xEE
                out 0x80, al
                jmp halt

stack_ok:       ret

                align 8
gdt:            dq 0
                dw 0xFFFF, 0x0000, 0x9A0F, 0x0000       ; 08: code at F0000h, 64 KB
                dw 0xFFFF, 0x0000, 0x9200, 0x0000       ; 10: data at 0, 64 KB
gdt_desc:       dw 23
                dd FLAT(gdt)

                times 0xFFF0 - ($ - $$) db 0xFF
reset:          jmp 0xF000:start
                times 0x10000 - ($ - $$) db 0xFF
