; Shifts and rotates in every size, by 1, by CL (counts 0 to 33) and by an immediate, on
; registers and memory through 16- and 32-bit addressing, with the flags each count defines.
%include "common.inc"

; %1: operation, %2: width in bits, %3: 1 for the shifts (SZP defined), %4..: instruction,
; with the value in EAX or [cell] and the count in CL. Runs counts 0 to 33 over two values.
%macro SHIFTS 4+
                mov word [sh_code], %%code
                mov byte [sh_width], %2
                mov byte [sh_arith], %3
                call runshift
                jmp %%over
%%code:         %4
                ret
%%over:
%endmacro

runshift:       mov bp, 0
.value:         xor cx, cx
.count:         mov eax, [values + bp]
                mov [cell], eax
                mov ebx, cell - 0x20
                mov esi, 0x10
                push cx
                and cx, 1                       ; CF in from the count's low bit
                or cx, 0x0802                   ; and OF set
                push cx
                popf
                pop cx
                call [sh_code]
                pushf
                pop dx
                mov ax, cx                      ; the flags this count defines
                and al, 31
                mov bx, 0x08D5                  ; count 0: all stay
                jz .mask
                cmp byte [sh_arith], 0
                je .rot
                mov bx, 0x08C5
                cmp al, 1
                je .mask
                mov bx, 0x00C5
                cmp al, [sh_width]
                jb .mask
                mov bx, 0x00C4                  ; a count past the width leaves CF undefined
                jmp .mask
.rot:           mov bx, 0x0801
                cmp al, 1
                je .mask
                mov bx, 0x0001
.mask:          and dx, bx
                mov ax, dx
                call putflags
                mov eax, [cell]
                cmp byte [sh_width], 32
                je .p32
                call puthex16
                jmp .next
.p32:           call puthex32
.next:          call putsp
                inc cx
                test cx, 7
                jnz .same
                call putnl
.same:          cmp cx, 34
                jb .count
                call putnl
                add bp, 4
                cmp bp, values_end - values
                jb .value
                ret

%macro ALLWAYS 2
                LABEL %1
                call putnl
                SHIFTS %1, 8, %2, %1 byte [cell], cl
                SHIFTS %1, 16, %2, %1 word [cell], cl
                SHIFTS %1, 32, %2, %1 dword [cell], cl
                SHIFTS %1, 8, %2, a32 %1 byte [ebx + esi * 2], cl
                SHIFTS %1, 16, %2, a32 %1 word [ebx + esi * 2], cl
%endmacro

; Register forms and immediate counts: results and the flags of counts 1 and 5.
%macro IMMEDIATE 2
                mov eax, 0x81234567
                stc
                %1 al, 1
                call show8
                stc
                %1 ax, 1
                call show16
                stc
                %1 eax, 1
                call show32
                clc
                %1 al, 5
                call show8
                clc
                %1 ax, 5
                call show16
                clc
                %1 eax, 5
                call show32
                clc
                %1 eax, 0
                call show32
                mov cl, 7
                clc
                %1 bx, cl
                mov eax, ebx
                call show16
                call putnl
%endmacro

show8:          call showflags
                call puthex8
                jmp putsp
show16:         call showflags
                call puthex16
                jmp putsp
show32:         call showflags
                call puthex32
                jmp putsp
showflags:      pushf
                push ax
                pushf
                pop ax
                and ax, 0x0001                  ; CF only: the others differ with the count
                call putflags
                pop ax
                popf
                ret

main:           ALLWAYS rol, 0
                ALLWAYS ror, 0
                ALLWAYS rcl, 0
                ALLWAYS rcr, 0
                ALLWAYS shl, 1
                ALLWAYS shr, 1
                ALLWAYS sar, 1
                mov ebx, 0x0F0F8421
                IMMEDIATE rol, 0
                IMMEDIATE ror, 0
                IMMEDIATE rcl, 0
                IMMEDIATE rcr, 0
                IMMEDIATE shl, 1
                IMMEDIATE shr, 1
                IMMEDIATE sar, 1
                DONE

                align 4
values:         dd 0x81234567, 0x7FFF0001
values_end:
cell:           dd 0
sh_code:        dw 0
sh_width:       db 0
sh_arith:       db 0
                PROGRAM_END
