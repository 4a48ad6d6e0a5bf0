; Quorvane firmware for the Korvet 1.1 (machine type 1): a 24 KB ROM, all of it visible
; in map 16.
MODEL_TYPE:     equ 1
ROM_SIZE:       equ 6000h
MAP_SYS:        equ 16
MAP_GFX:        equ 24

        include 'hardware.inc'
        include 'monitor.inc'

model_text:
        defm "Korvet 1.1 (", 0EBh, 0CFh, 0D2h, 0D7h, 0C5h, 0D4h, ")", 0

        include 'tail.inc'
