; Loads an animated scene as tessor writes it and plays it: NAME.vram,
; NAME.cgram and NAME.regs as the scene loader does (scene_main.s), then an
; HDMA channel that writes the backdrop's colour before every line from
; NAME.hdma, and every STEP vertical blanks the next frame's transfers from
; NAME_bg1_anim.dma, sent by DMA into the block at ANIM_VRAM (a word address:
; the header's NAME_BG1_ANIM_VRAM, which the build puts in anim_vram.inc).

.p816
.include "snes.inc"
.include "start_up.inc"
.include "load_scene.inc"
.include "anim_vram.inc"

.import vram_low : far, vram_high : far, cgram, regs, regs_size
.import anim_tiles, anim_dma, sky_hdma
.export reset, on_vblank, ignore_interrupt

STEP = 8                    ; vertical blanks a frame is shown

DMAP7 = $4370
BBAD7 = $4371
A1T7L = $4372
A1B7  = $4374
HDMA_TWO_REGISTERS_TWICE = $03  ; A, A, B, B: CGADD twice, then CGDATA twice

.segment "BSS"
frame:     .res 2           ; the frame on screen
countdown: .res 2           ; vertical blanks before the next
remaining: .res 2           ; transfers left in the frame's record

.segment "CODE"

reset:
    start_up

    load_scene

    ; The sky: channel 7 reads the table from the start of every frame.
    lda #HDMA_TWO_REGISTERS_TWICE
    sta DMAP7
    lda #<CGADD
    sta BBAD7
    ldx #.loword(sky_hdma)
    stx A1T7L
    lda #^sky_hdma
    sta A1B7

    ldx #0
    stx frame
    ldx #STEP
    stx countdown

    lda #$80
    sta NMITIMEN            ; an NMI at each vertical blank
    wai                     ; turn the screen on between frames
    lda #$80
    sta HDMAEN
    lda #$0F
    sta INIDISP             ; screen on, full brightness

idle:
    wai                     ; the vertical blank has begun
    ldx countdown
    dex
    stx countdown
    bne idle
    ldx #STEP
    stx countdown
    jsr next_frame
    bra idle

; Sends the next frame's transfers: what differs from the frame before.
next_frame:
    rep #$20
    .a16
    lda frame
    inc a
    cmp anim_dma            ; the frame count
    bcc :+
    lda #0
:   sta frame
    asl a
    tax
    lda anim_dma + 2,x      ; the frame's record, from the table's start
    tax
    lda anim_dma,x
    and #$00FF
    sta remaining
    inx
transfer:
    lda remaining
    beq sent
    ; 24-bit source, 16-bit length, 16-bit destination in the block's bytes.
    lda anim_dma + 5,x
    lsr a
    clc
    adc #ANIM_VRAM
    sta VMADDL
    lda anim_dma,x
    clc
    adc #.loword(anim_tiles)
    sta A1T0L
    lda anim_dma + 3,x
    sta DAS0L
    sep #$20
    .a8
    lda #^anim_tiles
    sta A1B0
    lda #DMA_TWO_REGISTERS
    sta DMAP0
    lda #<VMDATAL
    sta BBAD0
    lda #$01
    sta MDMAEN
    rep #$20
    .a16
    txa
    clc
    adc #7
    tax
    dec remaining
    bra transfer
sent:
    sep #$20
    .a8
    rts

on_vblank:
    bit RDNMI               ; acknowledge the NMI
ignore_interrupt:
    rti
