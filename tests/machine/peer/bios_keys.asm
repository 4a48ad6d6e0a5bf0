; A boot sector that reports every key word INT 16h AH=00h gives: 'R' and a line feed to the
; debug port E9h once it waits for keys, then each word as four hexadecimal digits and a line
; feed. 8086 code, so that the PC/XT runs it too.
        bits 16
        org 7C00h
        cli
        xor ax, ax
        mov ds, ax
        mov ss, ax
        mov sp, 7C00h
        sti
        mov al, 'R'
        out 0E9h, al
        mov al, 10
        out 0E9h, al
next:   mov ah, 00h
        int 16h
        mov bx, ax
        mov dx, 4
digit:  mov cl, 4
        rol bx, cl
        mov al, bl
        and al, 0Fh
        add al, '0'
        cmp al, '9'
        jbe put
        add al, 'A' - '9' - 1
put:    out 0E9h, al
        dec dx
        jnz digit
        mov al, 10
        out 0E9h, al
        jmp next
        times 510 - ($ - $$) db 0
        dw 0AA55h
