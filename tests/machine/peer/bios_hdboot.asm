; A master boot record that reports on the debug port E9h the DL it was started with, as two
; hexadecimal digits and a line feed, then reads the disk's second sector through INT 13h with
; that same DL and reports the two bytes it begins with (or "ERR" when the read failed).
        bits 16
        org 7C00h
        cli
        xor ax, ax
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov sp, 7C00h
        sti
        mov bl, dl
        call hex
        mov ax, 0201h           ; read one sector
        mov cx, 0002h           ; cylinder 0, sector 2
        mov dh, 0
        mov bx, 8000h
        int 13h
        jc failed
        mov al, [8000h]
        out 0E9h, al
        mov al, [8001h]
        out 0E9h, al
        jmp done
failed: mov al, 'E'
        out 0E9h, al
        mov al, 'R'
        out 0E9h, al
        out 0E9h, al
done:   mov al, 10
        out 0E9h, al
        cli
        hlt
; BL as two digits and a line feed.
hex:    mov al, bl
        mov cl, 4
        shr al, cl
        call digit
        mov al, bl
        and al, 0Fh
        call digit
        mov al, 10
        out 0E9h, al
        ret
digit:  add al, '0'
        cmp al, '9'
        jbe put
        add al, 'A' - '9' - 1
put:    out 0E9h, al
        ret
        times 446 - ($ - $$) db 0
        ; The partition table: one active FAT16 partition from the second track on.
        db 80h, 1, 1, 0, 04h, 5, 17, 255
        dd 17, 62713
        times 510 - ($ - $$) db 0
        dw 0AA55h
