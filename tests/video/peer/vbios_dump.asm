; A boot sector that asks the PC's video BIOS for a few modes and keeps what it set, for
; the video BIOS's peer data (tools/vbios_qemu_golden.py, tests/video/VID_BIOS_peer_test.cpp).
;
; For each mode of `modes`, INT 10h AH=00h sets it; then block i (at 1000:i*0800h) gets:
;   +000h      the miscellaneous output (port 3CCh)
;   +001h      CRT controller registers 00h-18h
;   +01Ah      sequencer registers 0-4
;   +01Fh      graphics controller registers 0-8
;   +028h      attribute controller registers 00h-14h
;   +040h      the DAC, 256 entries of red, green, blue
;   +400h      the BIOS data area, 0040:0000-00FF
; Then mode 03h and a teletype script (INT 10h AH=0Eh); its text page B800:0000-0FFF goes to
; 1000:3000 and the data area after it to 1000:4000. At the end 'D' goes to port E9h.

bits 16
cpu 186
org 0x7C00

RESULTS equ 0x1000

start:
    cli
    xor ax, ax
    mov ds, ax
    mov ss, ax
    mov sp, 0x7C00
    sti
    cld
    mov ax, RESULTS
    mov es, ax
    mov si, modes
    xor bx, bx
.mode:
    lodsb
    cmp al, 0xFF
    je teletype
    push si
    push bx
    xor ah, ah
    int 0x10
    pop bx
    mov di, bx
    call dump
    pop si
    add bx, 0x800
    jmp .mode

teletype:
    mov ax, 0x0003
    int 0x10
    mov si, text
    call print
    ; Thirty numbered lines: the screen scrolls five times.
    mov cx, 30
    mov bl, 0
.line:
    mov al, bl
    aam
    add ax, '00'
    push ax
    mov al, ah
    call putc
    pop ax
    call putc
    mov si, fox
    call print
    inc bl
    loop .line
    mov si, tail
    call print
    push ds
    mov ax, 0xB800
    mov ds, ax
    xor si, si
    mov di, 0x3000
    mov cx, 0x800
    rep movsw
    mov ax, 0x40
    mov ds, ax
    xor si, si
    mov cx, 0x80
    rep movsw
    pop ds
    mov dx, 0xE9
    mov al, 'D'
    out dx, al
.halt:
    cli
    hlt
    jmp .halt

; A zero-terminated text at DS:SI through the teletype.
print:
    lodsb
    test al, al
    jz .done
    call putc
    jmp print
.done:
    ret

putc:
    push bx
    mov ah, 0x0E
    mov bx, 0x0007
    int 0x10
    pop bx
    ret

; The registers, the DAC and the data area to ES:DI onwards.
dump:
    push di
    mov dx, 0x3CC
    in al, dx
    stosb
    mov dx, 0x3D4
    mov cx, 25
    call indexed
    mov dx, 0x3C4
    mov cx, 5
    call indexed
    mov dx, 0x3CE
    mov cx, 9
    call indexed
    pop di
    push di
    add di, 0x28
    xor ah, ah
.attr:
    mov dx, 0x3DA
    in al, dx
    mov dx, 0x3C0
    mov al, ah
    or al, 0x20                 ; the index with the screen left on
    out dx, al
    inc dx
    in al, dx
    stosb
    inc ah
    cmp ah, 0x15
    jb .attr
    pop di
    push di
    add di, 0x40
    mov dx, 0x3C7
    xor al, al
    out dx, al
    mov dx, 0x3C9
    mov cx, 768
.dac:
    in al, dx
    stosb
    loop .dac
    pop di
    add di, 0x400
    push ds
    mov ax, 0x40
    mov ds, ax
    xor si, si
    mov cx, 0x80
    rep movsw
    pop ds
    ret

; CX registers of the index port DX from index 0 on.
indexed:
    xor ah, ah
.next:
    mov al, ah
    out dx, al
    inc dx
    in al, dx
    dec dx
    stosb
    inc ah
    loop .next
    ret

modes: db 0x03, 0x0D, 0x0E, 0x10, 0x12, 0x13, 0xFF
text:  db "Video BIOS teletype", 13, 10, "bell", 7, " back", 8, 8, "ck", 13, 10
       db "a line of more than eighty characters wraps onto the next line of the screen, here.", 13, 10, 0
fox:   db ": the quick brown fox", 13, 10, 0
tail:  db "end", 0

    times 510 - ($ - $$) db 0
    dw 0xAA55
