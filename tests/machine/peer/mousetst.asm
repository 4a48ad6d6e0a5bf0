; A DOS program that installs a mouse handler through INT 33h and reports what it was called
; with. It resets the driver (AX must come back FFFFh and BX 2, the buttons), installs its
; handler for left presses (event mask 0002h), or for moves (0001h) when its command line holds
; an M, says READY and waits with interrupts on until a key is pressed. The handler keeps AX, BX,
; CX and DX of its first eight calls. At the key it takes the handler back and prints
; "CALLS n" and one line "AX=.... BX=.... CX=.... DX=...." for each call kept, in hexadecimal.
; With a W on the command line it prints a line at every call instead, for a person watching.
        cpu 8086
        org 100h

start:
        xor ax, ax
        int 33h
        cmp ax, 0FFFFh
        jne nodriver
        cmp bx, 2
        jne nodriver

        ; The command line: M for moves, W to print at every call.
        mov si, 81h
        mov cl, [80h]
        xor ch, ch
.arg:   jcxz .args
        lodsb
        and al, 0DFh            ; upper case
        cmp al, 'M'
        jne .notm
        mov word [mask], 0001h
.notm:  cmp al, 'W'
        jne .notw
        mov byte [watch], 1
.notw:  dec cx
        jmp .arg
.args:
        push cs
        pop es
        mov dx, handler
        mov cx, [mask]
        mov ax, 000Ch
        int 33h
        mov dx, ready
        mov ah, 09h
        int 21h

idle:   sti
        hlt
        cmp byte [watch], 0
        je .key
        mov ax, [calls]
        cmp ax, [shown]
        je .key
        mov [shown], ax
        call report
.key:   mov ah, 01h
        int 16h
        jz idle
        mov ah, 00h
        int 16h

        xor cx, cx
        mov ax, 000Ch
        int 33h
        mov dx, callstext
        mov ah, 09h
        int 21h
        mov ax, [calls]
        call hexword
        call newline
        ; One line per call kept.
        mov cx, [calls]
        cmp cx, 8
        jbe .n
        mov cx, 8
.n:     mov bx, records
.line:  jcxz done
        push cx
        mov si, names
        mov cx, 4
.reg:   push cx
        mov dx, si
        mov ah, 09h
        int 21h
        add si, 4
        mov ax, [bx]
        add bx, 2
        call hexword
        mov dl, ' '
        mov ah, 02h
        int 21h
        pop cx
        loop .reg
        call newline
        pop cx
        dec cx
        jmp .line
done:   mov ax, 4C00h
        int 21h

nodriver:
        mov dx, nodrivertext
        mov ah, 09h
        int 21h
        mov ax, 4C01h
        int 21h

; The last call's CX and DX and the number of calls, on a line of their own.
report: mov ax, [calls]
        call hexword
        mov dl, ' '
        mov ah, 02h
        int 21h
        mov ax, [lastx]
        call hexword
        mov dl, ','
        mov ah, 02h
        int 21h
        mov ax, [lasty]
        call hexword
        jmp newline

; Called by the driver with the events in AX, the buttons in BX, the position in CX, DX.
handler:
        push ds
        push di
        push cs
        pop ds
        mov [lastx], cx
        mov [lasty], dx
        mov di, [calls]
        cmp di, 8
        jae .full
        push cx
        mov cl, 3
        shl di, cl
        pop cx
        mov [records + di], ax
        mov [records + di + 2], bx
        mov [records + di + 4], cx
        mov [records + di + 6], dx
.full:  inc word [calls]
        pop di
        pop ds
        retf

; AX in four hexadecimal digits.
hexword:
        push cx
        mov cx, 4
.digit: push cx
        mov cl, 4
        rol ax, cl
        push ax
        and al, 0Fh
        add al, '0'
        cmp al, '9'
        jbe .out
        add al, 7
.out:   mov dl, al
        mov ah, 02h
        int 21h
        pop ax
        pop cx
        loop .digit
        pop cx
        ret

newline:
        mov dx, crlf
        mov ah, 09h
        int 21h
        ret

ready        db "READY", 13, 10, "$"
callstext    db "CALLS $"
nodrivertext db "NO MOUSE", 13, 10, "$"
crlf         db 13, 10, "$"
names        db "AX=$BX=$CX=$DX=$"
mask         dw 0002h
watch        db 0
calls        dw 0
shown        dw 0
lastx        dw 0
lasty        dw 0
records      times 8 * 4 dw 0
