; Quorvane firmware for the Korvet 2.0 (machine type 0): a 24 KB ROM, all of it visible
; in map 16. The build appends the 16-bit sum of the 24,576 bytes as a check word.
MODEL_TYPE:     equ 0
ROM_SIZE:       equ 6000h
MAP_SYS:        equ 16
MAP_GFX:        equ 24

        include 'hardware.inc'
        include 'monitor.inc'

model_text:
        defm "Korvet 2.0 (", 0EBh, 0CFh, 0D2h, 0D7h, 0C5h, 0D4h, ")", 0

        include 'tail.inc'
