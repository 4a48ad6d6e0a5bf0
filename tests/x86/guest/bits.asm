; Bit tests and scans, SETcc, MOVZX and MOVSX, SHLD and SHRD, CMPXCHG, XADD and BSWAP, in the
; operand and address sizes they have, with the flags each defines.
%include "common.inc"
%include "cases.inc"

main:           LABEL bt
                call putnl
                RUN puthex16, 0x0001, 0, bt ax, cx
                RUN puthex32, 0x0001, 0, bt eax, ecx
                RUN puthex16, 0x0001, 0, bts ax, cx
                RUN puthex32, 0x0001, 0, btr eax, ecx
                RUN puthex16, 0x0001, 0, btc ax, cx
                RUN puthex16, 0x0001, 2, bts word [bx + si], 13
                RUN puthex32, 0x0001, 1, a32 btc dword [ebx + esi * 2], 31
                RUN puthex32, 0x0001, 0, call bt_memory
                LABEL bsf
                call putnl
                RUN puthex16, 0x0040, 0, bsf ax, cx
                RUN puthex32, 0x0040, 0, bsf eax, ecx
                RUN puthex16, 0x0040, 0, bsr ax, cx
                RUN puthex32, 0x0040, 0, bsr eax, ecx
                RUN puthex32, 0x0040, 0, a32 bsr eax, [ebx + esi * 2 + 4]
                RUN puthex16, 0x0040, 0, bsf ax, [bx + si + 4]
                LABEL setcc
                call putnl
                call setcc_all
                LABEL movx
                call putnl
                RUN puthex16, 0, 0, movzx ax, cl
                RUN puthex32, 0, 0, movzx eax, cl
                RUN puthex32, 0, 0, movzx eax, cx
                RUN puthex16, 0, 0, movsx ax, cl
                RUN puthex32, 0, 0, movsx eax, cl
                RUN puthex32, 0, 0, movsx eax, cx
                RUN puthex32, 0, 0, a32 movsx eax, byte [ebx + esi * 2 + 4]
                RUN puthex16, 0, 0, movzx ax, byte [bx + si + 5]
                LABEL shld
                call putnl
                RUN puthex16, 0x08C5, 0, shld ax, cx, 1
                RUN puthex32, 0x00C5, 0, shld eax, ecx, 7
                RUN puthex16, 0x08C5, 0, shrd ax, cx, 1
                RUN puthex32, 0x00C5, 0, shrd eax, ecx, 19
                RUN puthex32, 0x08D5, 0, shld eax, ecx, 0
                RUN puthex32, 0x00C5, 1, a32 shrd dword [ebx + esi * 2], ecx, 9
                RUN puthex32, 0x0000, 0, call shld_cl
                LABEL cmpxchg
                call putnl
                RUN puthex32, 0x08D5, 0, call cmpxchg_all
                RUN puthex32, 0x08D5, 1, a32 cmpxchg dword [ebx + esi * 2], ecx
                RUN puthex16, 0x08D5, 2, cmpxchg word [bx + si], cx
                LABEL xadd
                call putnl
                RUN puthex32, 0x08D5, 0, call xadd_all
                RUN puthex16, 0x08D5, 2, xadd word [bx + si], cx
                LABEL bswap
                call putnl
                RUN puthex32, 0, 0, bswap eax
                RUN puthex32, 0, 0, call bswap_ecx
                DONE

; BT and BTS through memory with register bit offsets, negative ones included: they reach
; the words and doublewords below the operand.
bt_memory:      push di
                mov di, bt_area + 16
                mov edx, ecx
                and edx, 0x1F
                sub edx, 64                     ; -64 to -33: two doublewords down
                bts dword [di], edx
                sbb bl, bl
                movsx dx, cl
                bt word [di], dx
                adc bl, 0
                mov eax, [bt_area + 4]
                xor eax, [bt_area + 8]
                movzx ebx, bl
                xor eax, ebx
                pop di
                ret

; SETcc of all sixteen conditions, over the flag values of the pairs' first halves.
setcc_all:      xor di, di
.l:             xor ebx, ebx
                mov ax, [pairs + di]
                and ax, 0x08D5
                or ax, 2
%assign c 0
%rep 16
                push ax
                popf
                db 0x0F, 0x90 + c, 0xC1         ; SETcc CL
                shl ebx, 1
                or bl, cl
                %assign c c + 1
%endrep
                mov eax, ebx
                call puthex32
                call putsp
                add di, 8
                cmp di, pairs_end - pairs
                jb .l
                jmp putnl

; SHLD and SHRD by CL: counts 0 and up.
shld_cl:        push cx
                mov edx, eax
                and cl, 0x27
                shld edx, eax, cl
                xor eax, edx
                pop cx
                mov edx, ecx
                shrd edx, ecx, cl
                xor eax, edx
                ret

; CMPXCHG in three sizes: an equal and an unequal compare each, the accumulator and the
; destination folded into EAX.
cmpxchg_all:    push ecx
                mov edx, eax
                cmpxchg dl, cl                  ; equal: DL := CL
                mov ebx, edx
                inc al
                cmpxchg bl, cl                  ; unequal: AL := BL
                xor eax, ebx
                mov edx, eax
                cmpxchg dx, cx
                xor eax, edx
                mov edx, ecx
                cmpxchg edx, ecx
                xor eax, edx
                pop ecx
                ret

xadd_all:       mov edx, eax
                xadd dl, cl
                xadd edx, ecx
                xor eax, edx
                xor eax, ecx
                ret

bswap_ecx:      bswap ecx
                mov eax, ecx
                ret

                CASE_DATA
                align 4
bt_area:        times 8 dd 0x5A5A5A5A
                PROGRAM_END
