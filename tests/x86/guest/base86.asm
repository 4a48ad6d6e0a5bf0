; The 8086 instruction set, for comparing the two x86 cores on every model (nasm checks that
; only 8086 instructions are used, so the 8086 kinds run it as written): the ALU forms, INC,
; DEC, NEG, NOT, shifts and rotates, multiplication and division (a division by zero among
; them), the decimal adjustments, string instructions with and without repeat prefixes in both
; directions, XLAT, LDS and LES, far calls, INT and IRET, PUSHF and POPF, the LOOP forms and
; JCXZ, while the timer interrupt arrives throughout. Each group prints a checksum of its
; results and of the flags they leave defined. Its own frame: the boot sector loads the rest
; behind itself (INT 13h), output goes to port E9h, the end is a write to port F4h.
                cpu 8086
                bits 16
                org 0x7C00
boot:           cli
                xor ax, ax
                mov ds, ax
                mov es, ax
                mov ss, ax
                mov sp, 0x7C00
                mov ax, 0x0200 + SECTORS
                mov cx, 0x0002
                xor dh, dh
                mov bx, 0x7E00
                int 0x13
                cld
                jmp main
                times 510 - ($ - $$) db 0
                dw 0xAA55

SRC             equ 0x1000
DST             equ 0x2000
ARITH           equ 0x8D5                       ; CF PF AF ZF SF OF
LOGIC           equ 0x8C5                       ; the same without AF

; Output: AL as a character, AX in hex, a zero-terminated text at SI.
putc:           out 0xE9, al
                ret
puthex16:       push ax
                push cx
                mov cx, 4
.d:             push cx
                mov cl, 4
                rol ax, cl
                pop cx
                push ax
                and al, 15
                add al, '0'
                cmp al, '9'
                jbe .p
                add al, 'A' - '9' - 1
.p:             call putc
                pop ax
                loop .d
                pop cx
                pop ax
                ret
puts:           push ax
                push si
.l:             lodsb
                test al, al
                jz .e
                call putc
                jmp .l
.e:             pop si
                pop ax
                ret

; sum := (sum rol 1) + AX; with the flags: the flags word on the stack, masked by AX.
mix:            rol word [sum], 1
                add [sum], ax
                ret
%macro MIXFLAGS 1
                pushf
                pop ax
                and ax, %1
                call mix
%endmacro

; Prints the group's name and its checksum, and starts the next sum.
%macro REPORT 1
                mov si, %%name
                call puts
                mov ax, [sum]
                call puthex16
                mov al, 10
                call putc
                mov word [sum], 0
                jmp %%over
%%name:         db %1, ' ', 0
%%over:
%endmacro

; Every pair of test values through one two-operand instruction, word and byte; the carry in
; is bit 0 of the second value.
%macro ALU2 2
                mov si, vals
%%a:            mov di, vals
%%b:            mov ax, [si]
                mov bx, [di]
                mov cl, bl
                shr cl, 1
                %1 ax, bx
                call mix
                MIXFLAGS %2
                mov ax, [si]
                mov cl, bl
                shr cl, 1
                %1 al, bl
                call mix
                MIXFLAGS %2
                add di, 2
                cmp di, vals_end
                jb %%b
                add si, 2
                cmp si, vals_end
                jb %%a
                REPORT %str(%1)
%endmacro

; One-operand instructions over every value, word and byte.
%macro ALU1 2
                mov si, vals
%%a:            mov ax, [si]
                mov cl, al
                shr cl, 1
                %1 ax
                call mix
                MIXFLAGS %2
                mov ax, [si]
                mov cl, ah
                shr cl, 1
                %1 al
                call mix
                MIXFLAGS %2
                add si, 2
                cmp si, vals_end
                jb %%a
                REPORT %str(%1)
%endmacro

; Shifts and rotates of every value by the counts 0 to 15 in CL (words) and 0 to 7 (bytes),
; where each defines its carry; the carry in is bit 0 of the count. Count 1 defines OF, no
; count defines AF.
%macro SHIFT 1
                mov si, vals
%%a:            xor cx, cx
%%c:            mov ax, [si]
                mov dl, cl
                shr dl, 1
                %1 ax, cl
                call mix
                MIXFLAGS 0xC5
                cmp cl, 1
                jne %%n1
                MIXFLAGS 0x800
%%n1:           push cx
                and cl, 7
                mov ax, [si]
                mov dl, cl
                shr dl, 1
                %1 al, cl
                call mix
                MIXFLAGS 0xC5
                pop cx
                inc cx
                cmp cx, 16
                jb %%c
                mov ax, [si]
                %1 ax, 1
                call mix
                MIXFLAGS LOGIC
                add si, 2
                cmp si, vals_end
                jb %%a
                REPORT %str(%1)
%endmacro

main:           mov word [8 * 4], tick
                mov word [8 * 4 + 2], 0
                mov word [0 * 4], divide_error
                mov word [0 * 4 + 2], 0
                mov word [0x60 * 4], service
                mov [0x60 * 4 + 2], cs
                mov al, 0xFE                    ; only the timer line
                out 0x21, al
                sti

                ALU2 add, ARITH
                ALU2 adc, ARITH
                ALU2 sub, ARITH
                ALU2 sbb, ARITH
                ALU2 and, LOGIC
                ALU2 or, LOGIC
                ALU2 xor, LOGIC
                ALU2 cmp, ARITH
                ALU2 test, LOGIC
                ALU2 xchg, 0
                ALU1 inc, ARITH
                ALU1 dec, ARITH
                ALU1 neg, ARITH
                ALU1 not, ARITH
                SHIFT rol
                SHIFT ror
                SHIFT rcl
                SHIFT rcr
                SHIFT shl
                SHIFT shr
                SHIFT sar

; MUL and IMUL (CF and OF defined), DIV and IDIV with divisors that keep the quotient in range
; (and off IDIV's most negative quotient, which the 8086 takes for an overflow).
                mov si, vals
.ma:            mov di, vals
.mb:            mov ax, [si]
                mov bx, [di]
                mul bx
                call mix
                mov ax, dx
                call mix
                MIXFLAGS 0x801
                mov ax, [si]
                imul bx
                call mix
                mov ax, dx
                call mix
                MIXFLAGS 0x801
                mov ax, [si]
                mul bl
                call mix
                MIXFLAGS 0x801
                mov ax, [si]
                imul bl
                call mix
                MIXFLAGS 0x801
                mov ax, [si]
                xor dx, dx
                or bx, 1
                div bx
                call mix
                mov ax, dx
                call mix
                mov ax, [si]
                mov ah, 0
                div bl
                call mix
                mov ax, [si]
                cwd
                and bx, 0x7FFF
                or bx, 2
                idiv bx
                call mix
                mov ax, dx
                call mix
                mov ax, [si]
                cbw
                and bl, 0x7F
                or bl, 2
                idiv bl
                call mix
                add di, 2
                cmp di, vals_end
                jb .mb
                add si, 2
                cmp si, vals_end
                jb .ma
                ; A division by zero: interrupt 0 returns behind the instruction with AX kept.
                mov ax, 0x1234
                xor bl, bl
                div bl
after_divide:   call mix
                mov ax, [divides]
                call mix
                REPORT 'muldiv'

; The decimal adjustments over every AL with each of the four AF and CF inputs.
                xor bp, bp
.df:            xor cx, cx
.da:            mov bx, decimal_ops
.db:            mov al, cl
                mov ah, [bp + flag_inputs]
                sahf
                mov ah, 0x35
                call [bx]
                call mix
                MIXFLAGS ARITH
                add bx, 2
                cmp bx, decimal_end
                jb .db
                inc cx
                cmp cx, 256
                jb .da
                inc bp
                cmp bp, 4
                jb .df
                REPORT 'decimal'

; Strings: a pattern, copies forward and backward (overlapping), fills, compares and scans.
                mov di, SRC
                mov cx, 512
                mov ax, 7
.pf:            stosb
                add al, 37
                xor al, ah
                inc ah
                loop .pf
                mov si, SRC
                mov di, DST
                mov cx, 301
                rep movsb
                call regs
                mov si, SRC + 1
                mov di, DST + 400
                mov cx, 50
                rep movsw
                call regs
                std
                mov si, DST + 300
                mov di, DST + 303
                mov cx, 200
                rep movsb
                call regs
                mov di, DST + 511
                mov al, 0x5A
                mov cx, 17
                rep stosb
                call regs
                cld
                mov cx, 0
                rep stosw                       ; CX = 0: nothing
                call regs
                mov si, SRC
                mov di, DST
                mov cx, 512
                repe cmpsb
                call regs
                MIXFLAGS ARITH
                mov si, SRC + 100
                mov di, DST + 100
                mov cx, 30
                repne cmpsw
                call regs
                MIXFLAGS ARITH
                mov di, SRC
                mov al, [SRC + 333]
                mov cx, 512
                repne scasb
                call regs
                MIXFLAGS ARITH
                mov di, DST
                mov al, 0x5A
                mov cx, 512
                repe scasb
                call regs
                MIXFLAGS ARITH
                mov si, SRC
                mov cx, 64
.ls:            cs lodsb
                call mix
                loop .ls
                mov si, DST
                mov cx, 256
.ck:            lodsw
                call mix
                loop .ck
                REPORT 'strings'

; Control: LOOP forms and JCXZ, XLAT, LDS and LES, a far call, INT and IRET, PUSHF and POPF.
                mov cx, 10
                xor ax, ax
.l1:            inc ax
                cmp ax, 4
                loopne .l1
                call regs
                mov cx, 10
.l2:            dec ax
                loope .l2
                call regs
                xor cx, cx
                jcxz .jz
                inc word [sum]
.jz:            mov bx, vals
                mov cx, 20
.xl:            mov al, cl
                xlatb
                call mix
                loop .xl
                lds si, [farptr]
                mov ax, ds
                xor dx, dx
                mov ds, dx
                call mix
                mov ax, si
                call mix
                les di, [farptr + 2]
                mov ax, es
                call mix
                mov ax, di
                call mix
                xor ax, ax
                mov es, ax
                mov ax, 0x1111
                call 0:far_proc
                call mix
                mov ax, 0x00C5
                push ax
                popf
                int 0x60
                call mix
                MIXFLAGS ARITH
                mov ax, 0x0801
                push ax
                popf
                pushf
                pop ax
                and ax, ARITH
                call mix
                REPORT 'control'

; IDIV's most negative quotients, byte and word, with the count of division errors.
                mov ax, 0xFF80
                mov bl, 1
                idiv bl
after_idiv8:    call mix
                mov ax, 0x8000
                cwd
                mov bx, 1
                idiv bx
after_idiv16:   call mix
                mov ax, [divides]
                call mix
                REPORT 'idiv-edge'

                mov si, msg_done
                call puts
                mov al, 0
                out 0xF4, al
.halt:          cli
                hlt
                jmp .halt

; SI, DI and CX into the sum.
regs:           push ax
                mov ax, si
                call mix
                mov ax, di
                call mix
                mov ax, cx
                call mix
                pop ax
                ret

; The decimal adjustments as calls, AX in and out.
do_daa:         daa
                ret
do_das:         das
                ret
do_aaa:         aaa
                ret
do_aas:         aas
                ret
do_aam:         aam
                ret
do_aam7:        aam 7
                ret
do_aad:         aad
                ret
decimal_ops:    dw do_daa, do_das, do_aaa, do_aas, do_aam, do_aam7, do_aad
decimal_end:
flag_inputs:    db 0x00, 0x01, 0x10, 0x11

far_proc:       add ax, 0x2222
                retf

; INT 60h: AX += 1 and the caller's carry set through the flags on the stack.
service:        push bp
                mov bp, sp
                or word [bp + 6], 1
                pop bp
                inc ax
                iret

tick:           inc word [cs:ticks]
                push ax
                mov al, 0x20
                out 0x20, al
                pop ax
                iret

; Interrupt 0 goes on behind the division whatever return address the model pushes: at the
; next continuation label (the divisions come in this order).
divide_error:   inc word [cs:divides]
                add sp, 4
                popf
                push bx
                mov bx, [cs:divides]
                add bx, bx
                mov bx, [cs:continuations + bx - 2]
                mov [cs:continue_at], bx
                pop bx
                jmp [cs:continue_at]
continuations:  dw after_divide, after_idiv8, after_idiv16
continue_at:    dw 0

vals:           dw 0x0000, 0x0001, 0x007F, 0x0080, 0x00FF, 0x0100, 0x7FFF, 0x8000
                dw 0x8001, 0xFFFF, 0x1234, 0xEDCB, 0x0F0F, 0x5AA5, 0x00F0, 0x9999
vals_end:
farptr:         dw 0x1357, 0x2468, 0x0ACE
sum:            dw 0
ticks:          dw 0
divides:        dw 0
msg_done:       db 'DONE', 10, 0

program_end:
SECTORS         equ (program_end - boot - 512 + 511) / 512
                times SECTORS * 512 - (program_end - boot - 512) db 0
