; Task switches: JMP to a 32-bit task and back, CALL (back link, NT, busy bits) and IRET back,
; an interrupt through a task gate, and a JMP to a 286 task; after each switch both tasks'
; TSS images (link, EIP, EFLAGS, EAX, ECX, ESP, ES, CS, SS, DS), the busy bits and CR0.TS.
%include "common.inc"
%include "pm.inc"

SEL_TSSA        equ 0x28
SEL_TSSB        equ 0x30
SEL_TSSC        equ 0x38

%macro AREGS 1
                mov eax, 0xA0000000 + %1
                mov ecx, 0xAC000000 + %1
%endmacro

main:           call pm_enter
                mov word [idt + 0x40 * 8 + 2], SEL_TSSB
                mov word [idt + 0x40 * 8 + 4], 0x8500
                mov ax, SEL_TSSA
                ltr ax
                clts
                LABEL jmp
                AREGS 1
                jmp SEL_TSSB:0
                call show
                LABEL call
                AREGS 2
                call SEL_TSSB:0
                call show
                LABEL int
                AREGS 3
                int 0x40
                call show
                LABEL jmp286
                AREGS 4
                jmp SEL_TSSC:0
                mov si, tss_c
                call dump16
                call busy
                call putnl
                DONE

; Task B: each time it runs it goes on behind the switch that left it.
task_b:         LABEL B1
                call self
                jmp SEL_TSSA:0
                LABEL B2
                call self
                iret
                LABEL B3
                call self
                iret

task_c:         LABEL C1
                mov ax, bx
                call puthex16
                call putsp
                mov ax, sp
                call puthex16
                call putnl
                jmp SEL_TSSA:0

; Inside a task: EAX, EBX (from the image), NT, the back link and TS.
self:           push eax
                call puthex32
                call putsp
                mov eax, ebx
                call puthex32
                call putsp
                pushfd
                pop eax
                and eax, 0x4000
                call puthex32
                call putsp
                mov ax, [tss_b]
                call puthex16
                call putsp
                smsw ax
                and ax, 8
                call puthex16
                call putnl
                pop eax
                ret

; Back in A: both images, the busy bits, TS.
show:           call putnl
                mov si, tss_a
                call dump32
                mov si, tss_b
                call dump32
                call busy
                smsw ax
                and ax, 8
                call puthex16
                call putnl
                clts
                ret

busy:           mov al, [gdt + SEL_TSSA + 5]
                call puthex8
                call putsp
                mov al, [gdt + SEL_TSSB + 5]
                call puthex8
                call putsp
                mov al, [gdt + SEL_TSSC + 5]
                call puthex8
                call putsp
                ret

dump32:         mov ax, [si]
                call puthex16
                call putsp
                mov eax, [si + 32]
                call puthex32
                call putsp
                mov eax, [si + 36]
                and eax, 0x7FD5
                call puthex32
                call putsp
                mov eax, [si + 40]
                call puthex32
                call putsp
                mov eax, [si + 44]
                call puthex32
                call putsp
                mov eax, [si + 56]
                call puthex32
                call putsp
%assign o 72
%rep 4
                mov ax, [si + o]
                call puthex16
                call putsp
%assign o o + 4
%endrep
                call putnl
                ret

dump16:         mov ax, [si]
                call puthex16
                call putsp
%assign o 14
%rep 14
                mov ax, [si + o]
%if o == 16
                and ax, 0x7FD5
%endif
                call puthex16
                call putsp
%assign o o + 2
%endrep
                call putnl
                ret

                align 4
tss_a:          times 104 db 0
tss_b:          dd 0, 0, 0, 0, 0, 0, 0, 0       ; link .. CR3
                dd ABS(task_b), 2               ; EIP, EFLAGS
                dd 0xB0000001, 0xBC000001, 0xBD000001, 0xBB000001, 0x5000, 0xB5000001, 0xB6000001, 0xB7000001
                dd SEL_DATA16, SEL_CODE16, SEL_DATA16, SEL_DATA16, SEL_DATA16, SEL_DATA16, 0
                dd 0
tss_c:          dw 0, 0, 0, 0, 0, 0, 0          ; link, SS:SP 0-2
                dw ABS(task_c), 2               ; IP, FLAGS
                dw 0xC0A0, 0xC0C0, 0xC0D0, 0xC0B0, 0x4800, 0xC0B5, 0xC051, 0xC0D1
                dw SEL_DATA16, SEL_CODE16, SEL_DATA16, SEL_DATA16, 0

                GDT_BEGIN
                DESC ABS(tss_a), 103, 0x89      ; 28
                DESC ABS(tss_b), 103, 0x89      ; 30
                DESC ABS(tss_c), 43, 0x81       ; 38: 286 TSS
                GDT_END
                PROGRAM_END
