; The Poisk-1's extension ROM: 2 KB at C000:0000 with the signature the main ROM looks for.
; Its initialisation, called far at C000:0003, points INT 1Fh at the glyphs of codes 128-255
; it carries (the Cyrillic half of the font).
;
; nasm -f bin -DFONT='"font_pc8x8.bin"'

        bits 16
        cpu 8086
        org 0

%ifndef FONT
%error "FONT names the 2048-byte 8 x 8 font"
%endif

        db 55h, 0AAh, 2048 / 512
init:   push ax
        push ds
        xor ax, ax
        mov ds, ax
        mov word [1Fh * 4], upper_glyphs
        mov [1Fh * 4 + 2], cs
        pop ds
        pop ax
        retf

        align 16, db 0
upper_glyphs:
        incbin FONT, 1024, 1024

        times 2048-($-$$) db 0
