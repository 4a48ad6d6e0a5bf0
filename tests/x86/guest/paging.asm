; Paging in flat 32-bit protected mode, with the GDT and the page tables above 16 MB (loaded
; by a 32-bit LGDT): pages mapped on demand by the #PF handler (CR2 and the error code
; printed, the faulting access done again), a read-only page, the accessed and dirty bits, a
; remapping made visible by INVLPG and by a CR3 load, and code fetched from pages that are
; not there yet (one instruction straddling two of them).
%include "common.inc"
%include "pm.inc"

HIGH            equ 0x1000000           ; 16 MB: the GDT copy and the tables
PDIR            equ HIGH + 0x1000
PT_LOW          equ HIGH + 0x2000       ; 0-4 MB, identity
PT_HIGH         equ HIGH + 0x3000       ; 16-20 MB, identity (the first pages)
PT_DEMAND       equ HIGH + 0x4000       ; 8-12 MB, filled by the handler
DEMAND          equ 0x800000
FRAMES          equ 0x200000            ; the frames the handler hands out

main:           call pm_enter
                mov ax, SEL_DATA32
                mov fs, ax
                ; the GDT to 16 MB, and a 32-bit LGDT of it
                mov esi, ABS(gdt)
                mov edi, HIGH
                mov ecx, gdt_end - gdt
.copy:          mov al, [fs:esi]
                mov [fs:edi], al
                inc esi
                inc edi
                loop .copy, ecx
                o32 lgdt [gdt_high]
                o32 sgdt [gdt_seen]
                LABEL gdt
                mov eax, [gdt_seen + 2]
                call puthex32
                call putnl
                jmp dword SEL_CODE32:ABS(flat)

                bits 32
flat:           mov ax, SEL_DATA32
                mov ds, ax
                mov es, ax
                mov ss, ax
                mov esp, 0x90000
                ; 32-bit gates for #PF and #GP
                mov dword [ABS(idt) + 14 * 8], (SEL_CODE32 << 16) | (ABS(pf) & 0xFFFF)
                mov dword [ABS(idt) + 14 * 8 + 4], (ABS(pf) & 0xFFFF0000) | 0x8E00
                mov dword [ABS(idt) + 13 * 8], (SEL_CODE32 << 16) | (ABS(gp) & 0xFFFF)
                mov dword [ABS(idt) + 13 * 8 + 4], (ABS(gp) & 0xFFFF0000) | 0x8E00
                ; the tables
                mov edi, PDIR
                xor eax, eax
                mov ecx, 5 * 1024
                rep stosd
                mov dword [PDIR + 0 * 4], PT_LOW | 3
                mov dword [PDIR + 2 * 4], PT_DEMAND | 3
                mov dword [PDIR + 4 * 4], PT_HIGH | 3
                mov edi, PT_LOW
                mov eax, 3
.low:           stosd
                add eax, 0x1000
                cmp edi, PT_LOW + 4096
                jb .low
                mov edi, PT_HIGH
                mov eax, HIGH | 3
.high:          stosd
                add eax, 0x1000
                cmp edi, PT_HIGH + 8 * 4
                jb .high
                ; code for the fetches: a RET in frame 2, a MOV EAX across frames 3 and 4
                mov byte [FRAMES + 0x2000], 0xC3
                mov dword [FRAMES + 0x3FFC], 0x78B80000
                mov dword [FRAMES + 0x4000], 0xC3123456
                mov eax, PDIR
                mov cr3, eax
                mov eax, cr0
                or eax, 0x80000000
                mov cr0, eax
                jmp .on
.on:            mov esi, m_on
                call puts32
                mov eax, [0x7C00 + 510]
                call hex32
                call nl32

                mov esi, m_write
                call puts32
                mov dword [DEMAND], 0xC0FFEE01
                mov eax, [DEMAND]
                call hex32
                call nl32

                mov esi, m_read
                call puts32
                mov byte [ro], 1
                mov eax, [DEMAND + 0x1000]
                call hex32
                mov dword [DEMAND + 0x1000], 0x5EEDF00D    ; read-only, but CPL 0 and WP clear
                mov eax, [DEMAND + 0x1000]
                call hex32
                call nl32

                mov esi, m_bits
                call puts32
                mov eax, [PDIR + 2 * 4]
                call hex32
                mov eax, [PT_DEMAND]
                call hex32
                mov eax, [PT_DEMAND + 4]
                call hex32
                call nl32

                mov esi, m_invlpg
                call puts32
                mov dword [FRAMES + 0x7000], 0x77777777
                mov dword [PT_DEMAND], FRAMES + 0x7000 + 3
                invlpg [DEMAND]
                mov eax, [DEMAND]
                call hex32
                mov dword [FRAMES + 0x8000], 0x88888888
                mov dword [PT_DEMAND], FRAMES + 0x8000 + 3
                mov eax, cr3
                mov cr3, eax
                mov eax, [DEMAND]
                call hex32
                call nl32

                mov esi, m_fetch
                call puts32
                mov byte [ro], 0
                call DEMAND + 0x2000
                mov eax, [DEMAND + 0x3000]           ; maps the first of the two
                call DEMAND + 0x3FFE
                call hex32
                call nl32

                mov esi, m_done
                call puts32
                mov al, 0
                out 0xF4, al
.halt:          cli
                hlt
                jmp .halt

; #PF: prints CR2 and the error code, maps the page to the next frame (read-only while [ro]
; is set) and lets the access run again.
pf:             push eax
                push ebx
                mov al, '#'
                call putc32
                mov eax, cr2
                call hex32
                mov eax, [esp + 8]
                call hex32
                mov eax, cr2
                shr eax, 12
                and eax, 1023
                mov ebx, [next_frame]
                add dword [next_frame], 0x1000
                or ebx, 5
                cmp byte [ro], 0
                jne .map
                or ebx, 2
.map:           mov [PT_DEMAND + eax * 4], ebx
                pop ebx
                pop eax
                add esp, 4
                iretd

gp:             mov esi, m_gp
                call puts32
                mov eax, [esp]
                call hex32
                mov eax, [esp + 4]
                call hex32
                mov al, 0
                out 0xF4, al
                hlt

putc32:         out 0xE9, al
                ret
puts32:         push eax
.l:             lodsb
                test al, al
                jz .e
                call putc32
                jmp .l
.e:             pop eax
                ret
nl32:           push eax
                mov al, 10
                call putc32
                pop eax
                ret
; EAX in hex, then a space.
hex32:          push eax
                push ecx
                mov ecx, 8
.d:             rol eax, 4
                push eax
                and al, 15
                add al, '0'
                cmp al, '9'
                jbe .p
                add al, 'A' - '9' - 1
.p:             call putc32
                pop eax
                loop .d
                mov al, ' '
                call putc32
                pop ecx
                pop eax
                ret
                bits 16

next_frame:     dd FRAMES
ro:             db 0
gdt_high:       dw gdt_end - gdt - 1
                dd HIGH
gdt_seen:       dw 0
                dd 0
m_on:           db 'on ', 0
m_write:        db 'write ', 0
m_read:         db 'read ', 0
m_bits:         db 'bits ', 0
m_invlpg:       db 'invlpg ', 0
m_fetch:        db 'fetch ', 0
m_gp:           db 'GP ', 0
m_done:         db 'DONE', 10, 0

                GDT_BEGIN
                GDT_END
                PROGRAM_END
