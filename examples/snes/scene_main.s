; Loads a scene as tessor writes it (`tessor --scene scene.toml -b`) and
; shows it: NAME.vram and NAME.cgram are copied whole by DMA, and NAME.regs
; is a list of (register less $2100, value) pairs written in order. The
; loader knows nothing else of the scene: not its mode, its layers, nor where
; anything lies in video memory.

.p816
.include "snes.inc"
.include "start_up.inc"

.import vram_low : far, vram_high : far, cgram, regs, regs_size
.export reset, on_vblank, ignore_interrupt

.segment "CODE"

reset:
    start_up

    ; What the scene's registers leave alone, set rather than trusted.
    stz MOSAIC
    stz W12SEL
    stz W34SEL
    stz WOBJSEL
    stz TMW
    stz TSW
    stz CGWSEL
    stz CGADSUB
    stz TS
    stz SETINI              ; 224 lines, no interlace
    ; Every layer scrolled 0 across and -1 down: the first line the console
    ; shows is line 1 + scroll, so picture row 0 is the top of the screen.
    ldx #0
scroll:
    stz BG1HOFS,x
    stz BG1HOFS,x
    lda #$FF
    sta BG1VOFS,x
    lda #$03
    sta BG1VOFS,x
    inx
    inx
    cpx #2 * BG_SCROLL_PAIRS
    bne scroll

    ; Video memory, 64 KiB from word 0: two DMAs of 32 KiB, one ROM bank each.
    lda #$80
    sta VMAIN               ; step the VRAM address after each high byte
    ldx #$0000
    stx VMADDL
    dma_to_ppu DMA_TWO_REGISTERS, VMDATAL, vram_low, $8000
    dma_to_ppu DMA_TWO_REGISTERS, VMDATAL, vram_high, $8000

    stz CGADD
    dma_to_ppu DMA_ONE_REGISTER, CGDATA, cgram, 512

    ; The scene's registers: Y holds the register's offset from $2100, with
    ; the accumulator's high byte 0 so that TAY takes the offset alone.
    lda #$00
    xba
    ldx #0
registers:
    cpx #regs_size
    beq registers_done
    lda regs,x
    tay
    lda regs + 1,x
    sta INIDISP,y
    inx
    inx
    bra registers
registers_done:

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
