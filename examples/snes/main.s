; Shows one converted background on BG1 in mode 1 (16-colour tiles), then
; idles with the screen on.

.p816
.include "snes.inc"
.include "start_up.inc"

.import tiles : far, tiles_size, palette, palette_size, tilemap, tilemap_size
.import metasprite_load, metasprite_vblank
.export reset, on_vblank, ignore_interrupt

TILE_VRAM  = $0000 ; word address of tile 0: 1024 tiles fill $0000-$3FFF
MAP_VRAM   = $7000 ; word address of the 32x32 map
MAP_BYTES  = 32 * 32 * 2

.segment "CODE"

reset:
    start_up

    ; Every register that the picture depends on, set rather than trusted.
    stz OBSEL
    lda #$01
    sta BGMODE              ; mode 1, 8x8 tiles
    stz MOSAIC
    lda #>MAP_VRAM & $FC    ; map address, size 32x32
    sta BG1SC
    lda #TILE_VRAM >> 12
    sta BG12NBA
    stz BG1HOFS
    stz BG1HOFS
    ; The first line the console shows is background line 1 + scroll, so a
    ; scroll of -1 puts the picture's top line on the screen's top line.
    lda #$FF
    sta BG1VOFS
    lda #$03
    sta BG1VOFS
    stz W12SEL
    stz W34SEL
    stz WOBJSEL
    stz TMW
    stz TSW
    stz CGWSEL
    stz CGADSUB
    stz SETINI              ; 224 lines, no interlace

    lda #$80
    sta VMAIN               ; step the VRAM address after each high byte

    ldx #TILE_VRAM
    stx VMADDL
    dma_to_ppu DMA_TWO_REGISTERS, VMDATAL, tiles, tiles_size

    ; Entry 0 in the whole screen first, so the rows below the picture's map
    ; (rows 28-31 for a 256x224 picture) hold no leftover VRAM contents.
    ldx #MAP_VRAM
    stx VMADDL
    dma_to_ppu DMA_TWO_REGISTERS | DMA_FIXED_SOURCE, VMDATAL, zero_word, MAP_BYTES
    ldx #MAP_VRAM
    stx VMADDL
    dma_to_ppu DMA_TWO_REGISTERS, VMDATAL, tilemap, tilemap_size

    stz CGADD
    dma_to_ppu DMA_ONE_REGISTER, CGDATA, palette, palette_size

    jsr metasprite_load     ; the walking character's tiles, rows and first frame

    lda #$11
    sta TM                  ; BG1 and sprites on the main screen
    stz TS

    lda #$80
    sta NMITIMEN            ; an NMI at each vertical blank
    wai                     ; turn the screen on between frames
    lda #$0F
    sta INIDISP             ; screen on, full brightness

idle:
    wai
    jsr metasprite_vblank   ; in the vertical blank: OAM, then the next frame
    bra idle

on_vblank:
    bit RDNMI               ; acknowledge the NMI
ignore_interrupt:
    rti

.segment "RODATA"
zero_word:
    .word $0000
