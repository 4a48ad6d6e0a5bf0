; Quorvane firmware for the Kontur 2.0 (machine type 2): an 8 KB ROM, visible in map 4
; (and map 25 while drawing).
MODEL_TYPE:     equ 2
ROM_SIZE:       equ 2000h
MAP_SYS:        equ 4
MAP_GFX:        equ 25

        include 'hardware.inc'
        include 'monitor.inc'

model_text:
        defm "Kontur 2.0 (", 0EBh, 0CFh, 0CEh, 0D4h, 0D5h, 0D2h, ")", 0

        include 'tail.inc'
