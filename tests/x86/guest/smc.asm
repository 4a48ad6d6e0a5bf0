; Code that writes code: a store into the next instruction, a store into a later instruction
; of the same block, and REP MOVSB copying routines over one that is then called.
%include "common.inc"

main:           LABEL next
                mov cx, 5
.a:             mov [cs:.patch + 1], cl
.patch:         mov al, 0
                add al, '0'
                call putc
                loop .a
                call putnl

                LABEL block
                mov cx, 6
                xor dx, dx
.b:             mov [cs:.imm + 1], cl
                add dl, 1
                add dl, 2
.imm:           mov bl, 0
                add dh, bl
                loop .b
                mov ax, dx
                call puthex16
                call putnl

                LABEL repmovs
                mov bp, 4
.c:             mov si, routine_a
                test bp, 1
                jz .copy
                mov si, routine_b
.copy:          mov di, target
                mov cx, routine_end - routine_b
                rep movsb
                call target
                call putc
                dec bp
                jnz .c
                call putnl
                DONE

routine_a:      mov al, 'A'
                ret
                nop
routine_b:      mov al, 'B'
                add al, 1
                ret
routine_end:
target:         times 16 nop
                ret
                PROGRAM_END
