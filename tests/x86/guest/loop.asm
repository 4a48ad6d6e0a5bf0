; A long loop of arithmetic and memory work with a checksum at the end: long enough to be cut
; by the run budget many times, and to have its state saved and loaded in the middle.
%include "common.inc"

main:           LABEL loop
                mov ax, 0x2000
                mov es, ax
                mov ebx, 0x12345678
                xor edx, edx
                mov ecx, 400000
.l:             imul ebx, ebx, 1103515245
                add ebx, 12345
                mov eax, ebx
                shr eax, 16
                mov di, ax
                xor [es:di], al
                add dl, [es:di]
                adc dh, 0
                rol edx, 3
                dec ecx
                jnz .l
                mov eax, edx
                call puthex32
                call putsp
                xor si, si
                xor eax, eax
.s:             add al, [es:si]
                adc ah, 0
                inc si
                jnz .s
                call puthex16
                call putnl
                xor ax, ax
                mov es, ax
                DONE
                PROGRAM_END
