; A DOS program that tries the expanded memory the way programs find and use it: it opens the
; "EMMXXXX0" device, asks it whether it is a ready character device and closes it; asks INT 67h
; for the status, the page frame and the free pages; allocates eight pages and writes a pattern
; of its own into each through one window of the frame, then reads every page back through
; another window; saves the map, remaps and restores it; runs code from the frame, remaps the
; window to a page that holds other code at the same place and runs that; frees the pages. It
; ends with "EMS OK" or "EMS FAIL" and the number of the step that failed, and exit code 0 or 1.
        cpu 8086
        org 100h

; A conditional jump to fail, whatever the distance (the 8086 has only short ones).
%macro jfail 1
        j%-1 %%past
        jmp fail
%%past:
%endmacro

start:
        mov byte [step], '1'
        mov ax, 3D00h
        mov dx, devname
        int 21h
        jfail c
        mov bx, ax
        mov ax, 4400h
        int 21h
        jfail c
        test dl, 80h
        jfail z
        mov ax, 4407h
        int 21h
        jfail c
        cmp al, 0FFh
        jfail ne
        mov ah, 3Eh
        int 21h
        jfail c

        mov byte [step], '2'
        mov ah, 40h
        int 67h
        test ah, ah
        jfail nz
        mov ah, 41h
        int 67h
        test ah, ah
        jfail nz
        mov [frame], bx
        mov [entry + 2], bx
        mov ah, 42h
        int 67h
        test ah, ah
        jfail nz
        mov [freepages], bx
        cmp bx, 8
        jfail b

        mov byte [step], '3'
        mov ah, 43h
        mov bx, 8
        int 67h
        test ah, ah
        jfail nz
        mov [handle], dx
        mov ah, 42h
        int 67h
        mov ax, [freepages]
        sub ax, 8
        cmp bx, ax
        jfail ne

        ; Page p through window p mod 4: each word holds p in its high byte and a count that
        ; starts at A5h in its low byte.
        mov byte [step], '4'
        xor si, si
fill:   mov ax, si
        and ax, 3
        mov bx, si
        call map
        jfail c
        mov ax, si
        and ax, 3
        call window
        mov ax, si
        mov ah, al
        mov al, 0A5h
        mov cx, 2000h
        cld
.word:  stosw
        inc al
        loop .word
        inc si
        cmp si, 8
        jb fill

        ; Every page read back whole through window (p + 1) mod 4.
        mov byte [step], '5'
        xor si, si
check:  mov ax, si
        inc ax
        and ax, 3
        mov bx, si
        call map
        jfail c
        mov ax, si
        inc ax
        and ax, 3
        call window
        mov ax, si
        mov ah, al
        mov al, 0A5h
        mov cx, 2000h
.word:  scasw
        jfail ne
        inc al
        loop .word
        inc si
        cmp si, 8
        jb check

        ; Pages 0-3 in windows 0-3, the map saved; pages 4-7 in their place; the map restored.
        mov byte [step], '6'
        mov si, 0
        call mapfour
        jfail c
        mov ah, 47h
        mov dx, [handle]
        int 67h
        test ah, ah
        jfail nz
        mov si, 4
        call mapfour
        jfail c
        mov ah, 48h
        mov dx, [handle]
        int 67h
        test ah, ah
        jfail nz
        xor si, si
.first: mov ax, si
        call window
        mov ax, si
        mov ah, al
        mov al, 0A5h
        scasw
        jfail ne
        inc si
        cmp si, 4
        jb .first

        ; Code in the frame: page 0 and page 1 each hold a routine at the window's start; the
        ; window shows one, then the other, then the first again, and each run answers its own.
        mov byte [step], '7'
        mov bx, 0
        mov di, code0
        call putcode
        jfail c
        mov bx, 1
        mov di, code1
        call putcode
        jfail c
        mov bx, 0
        mov ah, 11h
        call runcode
        jfail ne
        mov bx, 1
        mov ah, 22h
        call runcode
        jfail ne
        mov bx, 0
        mov ah, 11h
        call runcode
        jfail ne

        mov byte [step], '8'
        mov ah, 45h
        mov dx, [handle]
        int 67h
        test ah, ah
        jfail nz
        mov ah, 42h
        int 67h
        cmp bx, [freepages]
        jfail ne

        mov dx, okay
        mov ah, 09h
        int 21h
        mov ax, 4C00h
        int 21h

fail:   mov dx, failed
        mov ah, 09h
        int 21h
        mov ax, 4C01h
        int 21h

; Window AL shows page BX of the handle; CF on an error status. AX and DX change.
map:    mov ah, 44h
        mov dx, [handle]
        int 67h
        test ah, ah
        jz .ok
        stc
        ret
.ok:    clc
        ret

; ES:DI := the start of window AX.
window: mov cl, 10
        shl ax, cl
        add ax, [frame]
        mov es, ax
        xor di, di
        ret

; Windows 0-3 show pages SI to SI + 3.
mapfour:
        xor bp, bp
.next:  mov ax, bp
        lea bx, [bp + si]
        call map
        jc .done
        inc bp
        cmp bp, 4
        jb .next
        clc
.done:  ret

; Page BX into window 0, the three bytes at DI copied to its start.
putcode:
        mov al, 0
        call map
        jc .done
        mov si, di
        mov ax, 0
        call window
        mov cx, 3
        rep movsb
        clc
.done:  ret

; Page BX into window 0, its routine run; ZF when it answered AH.
runcode:
        push ax
        mov al, 0
        call map
        pop ax
        jc .bad
        push ax
        call far [entry]
        pop bx
        cmp al, bh
        ret
.bad:   or sp, sp               ; ZF clear
        ret

code0:  mov al, 11h
        retf
code1:  mov al, 22h
        retf

devname db "EMMXXXX0", 0
okay    db "EMS OK", 13, 10, "$"
failed  db "EMS FAIL "
step    db "0", 13, 10, "$"
entry   dw 0, 0
frame   dw 0
handle  dw 0
freepages dw 0
