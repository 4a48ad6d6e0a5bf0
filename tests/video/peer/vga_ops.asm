; A boot program that runs a script of port and memory operations on the VGA of a PC (or
; of qemu), for the peer data of tests/video/VGAPeerCases.h. build/bin/vgapeer writes one
; source per script: it includes this file, then the script's bytecode after the label
; `script` and the label `prog_end`.
;
; The boot sector loads the program to 2000:0000 with the BIOS's extended disk reads and
; runs it. The results of the script's reads go to 1000:0000 onwards, one byte each; at the
; end the program writes 'D' to the debug port E9h (a failed load writes 'F') and halts.
;
; Bytecode (words little-endian), as vgascript::Encode writes it:
;   00                      end
;   01 port value           out
;   02 port                 in, the value dropped
;   03 offset value         a byte to segment:offset
;   04 segment              the segment of the memory operations (A000h at the start)
;   05 offset               a byte from segment:offset, kept as a result
;   06 port index value     the index to port, the value to port + 1
;   07 offset count rowlen mx my add
;                           fills count bytes from segment:offset; byte i is
;                           ((x * mx) xor (y * my)) + add, all taken as bytes, where x and
;                           y are i's column and row in rows of rowlen bytes

bits 16
cpu 386

CHUNK_SECTORS equ 64
CHUNKS equ (prog_end - prog_start + CHUNK_SECTORS * 512 - 1) / (CHUNK_SECTORS * 512)

section boot start=0 vstart=0x7C00
boot:
    cli
    xor ax, ax
    mov ds, ax
    mov ss, ax
    mov sp, 0x7C00
    sti
    mov [drive], dl
    mov cx, CHUNKS
.chunk:
    push cx
    mov si, dap
    mov ah, 0x42
    mov dl, [drive]
    int 0x13
    pop cx
    jc load_failed
    add word [dap_segment], CHUNK_SECTORS * 512 / 16
    add dword [dap_lba], CHUNK_SECTORS
    loop .chunk
    jmp 0x2000:0x0000
load_failed:
    mov dx, 0xE9
    mov al, 'F'
    out dx, al
.halt:
    cli
    hlt
    jmp .halt

drive: db 0
align 4
dap:         db 16, 0
             dw CHUNK_SECTORS
dap_offset:  dw 0
dap_segment: dw 0x2000
dap_lba:     dq 1
    times 510 - ($ - $$) db 0
    dw 0xAA55

section prog start=512 vstart=0
prog_start:
    mov ax, cs
    mov ds, ax
    mov si, script
    mov ax, 0x1000
    mov es, ax
    xor di, di
    mov ax, 0xA000
    mov gs, ax
    cld

next:
    ; DS:SI is kept normalised, so that a script may be longer than 64 KB.
    mov ax, si
    shr ax, 4
    mov bx, ds
    add bx, ax
    mov ds, bx
    and si, 0x000F
    lodsb
    cmp al, 1
    je op_out
    cmp al, 2
    je op_in
    cmp al, 3
    je op_write
    cmp al, 4
    je op_segment
    cmp al, 5
    je op_read
    cmp al, 6
    je op_indexed
    cmp al, 7
    je op_fill
    jmp done

op_out:
    lodsw
    mov dx, ax
    lodsb
    out dx, al
    jmp next
op_in:
    lodsw
    mov dx, ax
    in al, dx
    jmp next
op_write:
    lodsw
    mov bx, ax
    lodsb
    mov [gs:bx], al
    jmp next
op_segment:
    lodsw
    mov gs, ax
    jmp next
op_read:
    lodsw
    mov bx, ax
    mov al, [gs:bx]
    stosb
    jmp next
op_indexed:
    lodsw
    mov dx, ax
    lodsb
    out dx, al
    inc dx
    lodsb
    out dx, al
    jmp next

op_fill:
    lodsw
    mov bx, ax
    lodsw
    mov cx, ax
    lodsw
    mov [cs:row_length], ax
    lodsb
    mov [cs:mul_x], al
    lodsb
    mov [cs:mul_y], al
    lodsb
    mov [cs:addend], al
    xor bp, bp
    mov word [cs:row], 0
    test cx, cx
    jz next
.byte:
    mov ax, bp
    mul byte [cs:mul_x]
    mov dl, al
    mov al, [cs:row]
    mul byte [cs:mul_y]
    xor al, dl
    add al, [cs:addend]
    mov [gs:bx], al
    inc bx
    inc bp
    cmp bp, [cs:row_length]
    jb .same_row
    xor bp, bp
    inc word [cs:row]
.same_row:
    loop .byte
    jmp next

done:
    mov dx, 0xE9
    mov al, 'D'
    out dx, al
.halt:
    cli
    hlt
    jmp .halt

row_length: dw 0
row:        dw 0
mul_x:      db 0
mul_y:      db 0
addend:     db 0
