; HLT waits for the timer interrupt: the handler counts (and ends the interrupt at the PIC),
; the HLT's return comes back behind it.
%include "common.inc"

main:           mov word [8 * 4], tick
                mov word [8 * 4 + 2], 0
                mov al, 0xFE                    ; only the timer line
                out 0x21, al
                LABEL hlt
                sti
.w:             hlt
                inc word [woken]
                cmp word [ticks], 3
                jb .w
                cli
                mov ax, [ticks]
                call puthex16
                call putsp
                cmp word [woken], 3
                mov al, 'Y'
                jae .ok
                mov al, 'N'
.ok:            call putc
                call putnl
                DONE

tick:           inc word [cs:ticks]
                push ax
                mov al, 0x20
                out 0x20, al
                pop ax
                iret

ticks:          dw 0
woken:          dw 0
                PROGRAM_END
