; The ALU instructions in every operand size (66h) and address size (67h): register pairs,
; memory destinations, memory sources and immediates, with the flags each defines.
%include "common.inc"
%include "cases.inc"

ARITH           equ 0x08D5
LOGIC           equ 0x08C5              ; AF is left undefined by the logic group

; All forms of one two-operand instruction.
%macro ALU 2
                LABEL %1
                call putnl
                RUN puthex8, %2, 0, %1 al, cl
                RUN puthex16, %2, 0, %1 ax, cx
                RUN puthex32, %2, 0, %1 eax, ecx
                RUN puthex8, %2, 2, %1 byte [bx + si], cl
                RUN puthex16, %2, 2, %1 word [bx + si], cx
                RUN puthex32, %2, 2, %1 dword [bx + si], ecx
                RUN puthex8, %2, 1, a32 %1 byte [ebx + esi * 2], cl
                RUN puthex16, %2, 1, a32 %1 word [ebx + esi * 2], cx
                RUN puthex32, %2, 1, a32 %1 dword [ebx + esi * 2], ecx
%ifnidn %1, test
                RUN puthex8, %2, 0, %1 al, [cell + 4]
                RUN puthex16, %2, 0, a32 %1 ax, [ebx + esi * 2 + 4]
                RUN puthex32, %2, 0, %1 eax, [bx + si + 4]
%endif
                RUN puthex8, %2, 0, %1 al, 0x81
                RUN puthex16, %2, 0, %1 ax, 0x8001
                RUN puthex32, %2, 0, %1 eax, 0x80000001
                RUN puthex32, %2, 1, a32 %1 dword [ebx + esi * 2], 0x7FFFFFFF
%ifnidn %1, test
                RUN puthex16, %2, 0, %1 ax, byte -3
                RUN puthex32, %2, 0, %1 eax, byte 0x7F
                RUN puthex16, %2, 2, %1 word [bx + si], byte 5
%endif
%endmacro

%macro UNARY 2
                LABEL %1
                call putnl
                RUN puthex8, %2, 0, %1 al
                RUN puthex16, %2, 0, %1 ax
                RUN puthex32, %2, 0, %1 eax
                RUN puthex16, %2, 2, %1 word [bx + si]
                RUN puthex32, %2, 1, a32 %1 dword [ebx + esi * 2]
%endmacro

main:           ALU add, ARITH
                ALU or, LOGIC
                ALU adc, ARITH
                ALU sbb, ARITH
                ALU and, LOGIC
                ALU sub, ARITH
                ALU xor, LOGIC
                ALU cmp, ARITH
                ALU test, LOGIC
                UNARY inc, ARITH
                UNARY dec, ARITH
                UNARY neg, ARITH
                UNARY not, ARITH
                DONE

                CASE_DATA
                PROGRAM_END
