; The cartridge header at $FFC0 and the interrupt vectors behind it.
; The checksum words are placeholders that fix_checksum.py fills in after
; linking; $FFFF and $0000 add up to what any final pair adds up to.

.p816

.import reset, on_vblank, ignore_interrupt

.define TITLE "TESSOR EXAMPLE"
; 1 KiB << ROM_SIZE: 64 KiB unless the build says otherwise (ca65 -D ROM_SIZE=7).
.ifndef ROM_SIZE
ROM_SIZE = 6
.endif
.assert .strlen(TITLE) <= 21, error, "the title has at most 21 characters"

.segment "HEADER"
    .byte TITLE
    .res 21 - .strlen(TITLE), ' '
    .byte $20               ; LoROM, slow ROM
    .byte $00               ; ROM only
    .byte ROM_SIZE          ; ROM size: 1 KiB << ROM_SIZE
    .byte $00               ; no cartridge RAM
    .byte $01               ; North America (NTSC)
    .byte $00               ; developer code
    .byte $00               ; version
    .word $FFFF             ; checksum complement
    .word $0000             ; checksum

.segment "VECTORS"
    ; native mode, $FFE0
    .word 0, 0
    .word ignore_interrupt  ; COP
    .word ignore_interrupt  ; BRK
    .word ignore_interrupt  ; ABORT
    .word on_vblank         ; NMI
    .word 0
    .word ignore_interrupt  ; IRQ
    ; emulation mode, $FFF0
    .word 0, 0
    .word ignore_interrupt  ; COP
    .word 0
    .word ignore_interrupt  ; ABORT
    .word ignore_interrupt  ; NMI
    .word reset             ; RESET
    .word ignore_interrupt  ; IRQ and BRK
