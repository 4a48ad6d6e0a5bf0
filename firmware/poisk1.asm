; The Poisk-1's main ROM: 8 KB at F000:E000-FFFF, started at F000:FFF0. It sets up the stack,
; the interrupt controller, the clock, the interrupt vectors and the data area, starts the
; extension ROM at C000:0000, sets 80 x 25 colour text through INT 10h and loads the boot
; sector of drive A.
;
; The machine answers a few services in host code before the vectors are looked at: INT 10h
; (the video BIOS), INT 12h and the diskette transfers of INT 13h. What it leaves to the ROM
; gets the small handlers below; every other vector returns at once.
;
; nasm -f bin -DFONT='"font_pc8x8.bin"': the font's glyphs 0-127 sit at F000:FA6E, where
; the screen takes them from (bit 7 the leftmost pixel).

        bits 16
        cpu 8086
        org 0E000h

%ifndef FONT
%error "FONT names the 2048-byte 8 x 8 font"
%endif

BDA_EQUIPMENT   equ 410h
BDA_MEMORY      equ 413h
BDA_KBD_HEAD    equ 41Ah
BDA_KBD_TAIL    equ 41Ch
BDA_KBD_BUFFER  equ 41Eh
BDA_KBD_END     equ 43Eh
BDA_TICKS       equ 46Ch
BDA_MIDNIGHT    equ 470h
BOOT_SECTOR     equ 7C00h
TICKS_PER_DAY_HI equ 18h              ; 1800B0h ticks make a day
TICKS_PER_DAY_LO equ 0B0h

rom_start:
        db "QUORVANE POISK-1 ROM", 0

        times 05Bh-($-rom_start) db 0FFh
; F000:E05B, where the reset jump leads.
reset:
        cli
        cld
        xor ax, ax
        mov ss, ax
        mov sp, BOOT_SECTOR
        mov ds, ax
        mov es, ax

        ; Interrupt controller: edge-triggered, single, vectors from 08h, 8086 mode. Only the
        ; clock and the keyboard are let through.
        mov al, 13h
        out 20h, al
        mov al, 08h
        out 21h, al
        mov al, 09h
        out 21h, al
        mov al, 0FCh
        out 21h, al

        ; Timer channel 0: the clock tick, a square wave of 65,536 counts.
        mov al, 36h
        out 43h, al
        xor al, al
        out 40h, al
        out 40h, al

        ; Every vector returns at once; those of the interrupt lines end the interrupt first.
        xor di, di
        mov cx, 256
.vectors:
        mov ax, ignore
        stosw
        mov ax, cs
        stosw
        loop .vectors
        mov di, 08h * 4
        mov cx, 8
.lines: mov ax, end_of_interrupt
        stosw
        mov ax, cs
        stosw
        loop .lines
        mov si, vector_table
.own:   cs lodsb
        cmp al, 0FFh
        je .own_done
        xor ah, ah
        shl ax, 1
        shl ax, 1
        mov di, ax
        cs lodsw
        stosw
        mov ax, cs
        stosw
        jmp .own
.own_done:
        ; INT 1Fh, the glyphs from 128 on, is for the extension ROM to give.
        xor ax, ax
        mov [1Fh * 4], ax
        mov [1Fh * 4 + 2], ax

        ; The data area: two diskette drives and 80 x 25 colour text, 640 KB, an empty
        ; keyboard buffer.
        mov di, 400h
        mov cx, 80h
        rep stosw
        mov word [BDA_EQUIPMENT], 0061h
        mov word [BDA_MEMORY], 640
        mov word [BDA_KBD_HEAD], BDA_KBD_BUFFER - 400h
        mov word [BDA_KBD_TAIL], BDA_KBD_BUFFER - 400h

        ; The extension ROM, when its signature is there, initialises itself.
        mov ax, 0C000h
        mov es, ax
        cmp word [es:0], 0AA55h
        jne .no_extension
        call 0C000h:0003h
.no_extension:
        xor ax, ax
        mov es, ax

        mov ax, 0003h
        int 10h
        sti
        int 19h

; Vector number, handler offset; FFh ends the list.
vector_table:
        db 08h
        dw clock_tick
        db 09h
        dw keyboard_interrupt
        db 11h
        dw equipment
        db 13h
        dw disk
        db 16h
        dw keyboard
        db 19h
        dw boot
        db 1Ah
        dw time_of_day
        db 1Dh
        dw crtc_parameters
        db 1Eh
        dw diskette_parameters
        db 0FFh

ignore:
        iret

end_of_interrupt:
        push ax
        mov al, 20h
        out 20h, al
        pop ax
        iret

; INT 08h: the tick count of the day, then INT 1Ch.
clock_tick:
        push ax
        push ds
        xor ax, ax
        mov ds, ax
        inc word [BDA_TICKS]
        jnz .counted
        inc word [BDA_TICKS + 2]
.counted:
        cmp word [BDA_TICKS + 2], TICKS_PER_DAY_HI
        jb .day_goes_on
        cmp word [BDA_TICKS], TICKS_PER_DAY_LO
        jb .day_goes_on
        mov [BDA_TICKS], ax
        mov [BDA_TICKS + 2], ax
        inc byte [BDA_MIDNIGHT]
.day_goes_on:
        int 1Ch
        mov al, 20h
        out 20h, al
        pop ds
        pop ax
        iret

; INT 09h: reading port 60h takes the scan code off the keyboard. Presses of the keys the
; table knows go into the buffer as scan code and character.
keyboard_interrupt:
        push ax
        push bx
        push ds
        xor ax, ax
        mov ds, ax
        in al, 60h
        test al, 80h
        jnz .done
        cmp al, scan_table_end - scan_table
        jae .done
        mov ah, al
        mov bx, scan_table
        cs xlatb
        or al, al                       ; a shift key, or one without a character
        jz .done
        mov bx, [BDA_KBD_TAIL]
        push bx
        inc bx
        inc bx
        cmp bx, BDA_KBD_END - 400h
        jb .no_wrap
        mov bx, BDA_KBD_BUFFER - 400h
.no_wrap:
        cmp bx, [BDA_KBD_HEAD]
        pop bx
        je .done                        ; full
        mov [bx + 400h], ax
        inc bx
        inc bx
        cmp bx, BDA_KBD_END - 400h
        jb .stored
        mov bx, BDA_KBD_BUFFER - 400h
.stored:
        mov [BDA_KBD_TAIL], bx
.done:
        mov al, 20h
        out 20h, al
        pop ds
        pop bx
        pop ax
        iret

; The characters of scan codes 00h-39h without Shift (0: none).
scan_table:
        db 0, 27, "1234567890-=", 8, 9
        db "qwertyuiop[]", 13, 0, "as"
        db "dfghjkl;'`", 0, "\zxcv"
        db "bnm,./", 0, "*", 0, " "
scan_table_end:

; INT 16h: AH 00h waits for a key, 01h looks at the next one (ZF set: none), 02h gives the
; shift state, which this ROM does not keep.
keyboard:
        push bx
        push ds
        xor bx, bx
        mov ds, bx
        and ah, 0EFh                    ; the enhanced keyboard's 10h-12h are the same here
        cmp ah, 01h
        je .peek
        cmp ah, 00h
        jne .shift_state
.wait:  cli
        mov bx, [BDA_KBD_HEAD]
        cmp bx, [BDA_KBD_TAIL]
        jne .take
        sti
        hlt
        jmp .wait
.take:  mov ax, [bx + 400h]
        inc bx
        inc bx
        cmp bx, BDA_KBD_END - 400h
        jb .taken
        mov bx, BDA_KBD_BUFFER - 400h
.taken: mov [BDA_KBD_HEAD], bx
        sti
        pop ds
        pop bx
        iret
.peek:  cli
        mov bx, [BDA_KBD_HEAD]
        cmp bx, [BDA_KBD_TAIL]
        mov ax, [bx + 400h]
        sti
        pop ds
        pop bx
        retf 2                          ; with ZF as the comparison left it
.shift_state:
        xor al, al
        pop ds
        pop bx
        iret

; INT 11h.
equipment:
        push ds
        xor ax, ax
        mov ds, ax
        mov ax, [BDA_EQUIPMENT]
        pop ds
        iret

; INT 13h, the functions the machine leaves to the ROM: a reset succeeds, anything else
; fails with AH = 01h.
disk:
        or ah, ah
        jz .ok
        mov ah, 01h
        stc
        retf 2
.ok:    clc
        retf 2

; INT 1Ah AH 00h: the tick count in CX:DX and the midnight flag in AL, which the read
; clears. There is no clock chip: every other function fails.
time_of_day:
        or ah, ah
        jz .read
        stc
        retf 2
.read:  push ds
        xor ax, ax
        mov ds, ax
        cli
        mov dx, [BDA_TICKS]
        mov cx, [BDA_TICKS + 2]
        xchg al, [BDA_MIDNIGHT]
        sti
        pop ds
        iret

; INT 19h: sector 1 of drive A to 0000:7C00, started there when it ends in 55h AAh.
boot:
        sti
        xor ax, ax
        mov ds, ax
        mov es, ax
        mov cx, 3                       ; a diskette may need a second look
.try:   push cx
        xor ax, ax
        xor dx, dx
        int 13h
        mov ax, 0201h
        mov bx, BOOT_SECTOR
        mov cx, 0001h
        xor dx, dx
        int 13h
        pop cx
        jnc .loaded
        loop .try
        jmp .fail
.loaded:
        cmp word [BOOT_SECTOR + 510], 0AA55h
        jne .fail
        xor dx, dx
        jmp 0000h:BOOT_SECTOR
.fail:  mov si, no_boot_disk
        call print
.halt:  hlt
        jmp .halt

; Prints the zero-terminated text at CS:SI through INT 10h.
print:  push ds
        push cs
        pop ds
        mov bx, 0007h
.next:  lodsb
        or al, al
        jz .done
        mov ah, 0Eh
        int 10h
        jmp .next
.done:  pop ds
        ret

no_boot_disk:
        db "No boot disk in drive A", 13, 10, 0

; The CRT controller's registers for 40 x 25 text, 80 x 25 text, graphics and monochrome
; text, which the video BIOS programs a mode from.
crtc_parameters:
        db 38h, 28h, 2Dh, 0Ah, 1Fh, 06h, 19h, 1Ch, 02h, 07h, 06h, 07h, 00h, 00h, 00h, 00h
        db 71h, 50h, 5Ah, 0Ah, 1Fh, 06h, 19h, 1Ch, 02h, 07h, 06h, 07h, 00h, 00h, 00h, 00h
        db 38h, 28h, 2Dh, 0Ah, 7Fh, 06h, 64h, 70h, 02h, 01h, 06h, 07h, 00h, 00h, 00h, 00h
        db 61h, 50h, 52h, 0Fh, 19h, 06h, 19h, 19h, 02h, 0Dh, 0Bh, 0Ch, 00h, 00h, 00h, 00h

; The diskette parameters behind INT 1Eh: 512-byte sectors, 18 to a track.
diskette_parameters:
        db 0DFh, 02h, 25h, 02h, 12h, 1Bh, 0FFh, 6Ch, 0F6h, 0Fh, 08h

        times 0FA6Eh-0E000h-($-rom_start) db 0FFh
        incbin FONT, 0, 1024

        times 0FFF0h-0E000h-($-rom_start) db 0FFh
        jmp 0F000h:reset
        db "01/01/26"
        db 0FFh                         ; unused
        db 0FFh                         ; the PC's model byte
        db 0FFh
