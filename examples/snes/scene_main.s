; Loads a scene as tessor writes it (`tessor --scene scene.toml -b`) and
; shows it: NAME.vram and NAME.cgram are copied whole by DMA, and NAME.regs
; is a list of (register less $2100, value) pairs written in order. The
; loader knows nothing else of the scene: not its mode, its layers, nor where
; anything lies in video memory.

.p816
.include "snes.inc"
.include "start_up.inc"
.include "load_scene.inc"

.import vram_low : far, vram_high : far, cgram, regs, regs_size
.export reset, on_vblank, ignore_interrupt

.segment "CODE"

reset:
    start_up

    load_scene

    lda #$80
    sta NMITIMEN            ; an NMI at each vertical blank
    wai                     ; turn the screen on between frames
    lda #$0F
    sta INIDISP             ; screen on, full brightness

idle:
    wai
    bra idle

on_vblank:
    bit RDNMI               ; acknowledge the NMI
ignore_interrupt:
    rti
