; String instructions in every element size (66h) and address size (67h), both directions,
; with REP, REPE and REPNE: long copies and fills (interrupted by the run budget on our side),
; overlapping copies, compares and scans; checksums of the buffers and the registers after.
%include "common.inc"

SRC             equ 0x2000
DST             equ 0x3000

; Checksum of ES:0..FFFFh into EAX (rotate and add), DS kept.
cksum:          push si
                push ds
                push es
                pop ds
                xor si, si
                xor eax, eax
                xor edx, edx
.l:             mov dl, [si]
                rol eax, 5
                add eax, edx
                inc si
                jnz .l
                pop ds
                pop si
                ret

; Prints SI, DI, CX (their full 32 bits), the flags CF ZF SF OF, and the checksum of ES.
report:         pushf
                push eax
                mov eax, esi
                call puthex32
                call putsp
                mov eax, edi
                call puthex32
                call putsp
                mov eax, ecx
                call puthex32
                call putsp
                pop eax
                call puthex32
                call putsp
                pop ax
                and ax, 0x08C1
                call putflags
                push ds
                xor ax, ax
                mov ds, ax
                call cksum
                pop ds
                call puthex32
                jmp putnl

%macro SEGS 2
                mov ax, %1
                mov ds, ax
                mov ax, %2
                mov es, ax
%endmacro
%macro NOSEGS 0
                xor ax, ax
                mov ds, ax
                mov es, ax
%endmacro
; A case: BEGIN name, segments; its instructions; REPORT.
%macro BEGIN 3
                NOSEGS
                LABEL %1
                SEGS %2, %3
%endmacro
%macro REPORT 0
                push eax
                mov ax, DST
                mov es, ax
                pop eax
                mov bx, 0
                mov ds, bx
                call report
%endmacro

main:           ; the source: a pattern filled by REP STOSD, 4 bytes a step
                SEGS 0, SRC
                xor edi, edi
                mov eax, 0x01234567
                mov ecx, 0x4000
.fill:          stosd
                add eax, 0x9E3779B9
                loop .fill, ecx
                SEGS 0, DST
                xor di, di
                xor ax, ax
                mov cx, 0x8000
                rep stosw
                BEGIN movsb_fwd, SRC, DST
                mov si, 0x10
                mov di, 0x20
                mov cx, 60000
                cld
                rep movsb
                REPORT
                BEGIN movsw_back, SRC, DST
                mov si, 0xFFF0
                mov di, 0xFFFE
                mov cx, 20000
                std
                rep movsw
                cld
                REPORT
                BEGIN movsd_a32, SRC, DST
                mov esi, 0x100
                mov edi, 0x10
                mov ecx, 5000
                a32 rep movsd
                REPORT
                BEGIN movsw_a32o32, SRC, DST
                mov esi, 0x3
                mov edi, 0x7
                mov ecx, 300
                db 0x67, 0x66, 0xF3, 0xA5         ; a32 o32 rep movsw: both prefixes
                REPORT
                BEGIN movsb_overlap, DST, DST
                mov si, 0x100
                mov di, 0x101
                mov cx, 500
                rep movsb
                REPORT
                BEGIN stosb, SRC, DST
                mov al, 0x5A
                mov di, 0x1000
                mov cx, 40000
                rep stosb
                REPORT
                BEGIN stosd_back, SRC, DST
                mov eax, 0xCAFEBABE
                mov di, 0x8000
                mov cx, 1000
                std
                rep stosd
                cld
                REPORT
                BEGIN stosw_a32, SRC, DST
                mov ax, 0x1234
                mov edi, 0x9001
                mov ecx, 100
                a32 rep stosw
                REPORT
                BEGIN lodsb, SRC, DST
                mov si, 0x1234
                mov cx, 7
                rep lodsb
                REPORT
                BEGIN lodsd_a32, SRC, DST
                mov esi, 0x40
                mov ecx, 3
                a32 rep lodsd
                REPORT
                BEGIN cmpsb_differ, SRC, SRC
                mov si, 0x4000
                mov di, 0x8000
                mov cx, 0x2000
                rep movsb
                mov byte [0x9001], 0x77
                mov si, 0x4000
                mov di, 0x8000
                mov cx, 0x2000
                repe cmpsb
                REPORT
                BEGIN cmpsw_equal, SRC, SRC
                mov si, 0x100
                mov di, 0x100
                mov cx, 64
                repe cmpsw
                REPORT
                BEGIN cmpsd_ne, SRC, DST
                mov esi, 0x2000
                mov edi, 0x2004
                mov ecx, 40
                a32 repne cmpsd
                REPORT
                BEGIN scasb_find, SRC, SRC
                mov al, [0x3456]
                mov di, 0x3000
                mov cx, 0x1000
                repne scasb
                REPORT
                BEGIN scasw_back, SRC, SRC
                mov ax, [0x10]
                mov di, 0x20
                mov cx, 100
                std
                repe scasw
                cld
                REPORT
                BEGIN scasd_a32, SRC, SRC
                mov eax, 0x12345678
                mov edi, 0x100
                mov ecx, 50
                a32 repne scasd
                REPORT
                BEGIN single, SRC, DST
                mov si, 0x10
                mov di, 0x30
                movsb
                movsw
                movsd
                lodsw
                stosb
                cmpsw
                scasb
                REPORT
                BEGIN segment_prefix, SRC, DST
                mov ax, DST
                mov fs, ax
                mov si, 0x20
                mov di, 0x9000
                mov cx, 16
                fs rep movsb
                REPORT
                NOSEGS
                DONE
                PROGRAM_END
