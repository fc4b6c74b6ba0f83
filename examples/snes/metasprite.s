; One animated metasprite, drawn from the frame tables tessor writes with
; `tessor walker.png -b --metasprites 32x32 --origin 16,31`: the sprites'
; tiles go to VRAM, their rows to the sprite half of CGRAM, and each frame's
; entries become OAM entries at offsets from the character's origin.
;
; walker.msp: a 16-bit frame count, each frame's 16-bit offset from the
; start of the file, then the frames: an entry count byte, then 5 bytes an
; entry (signed dx, signed dy, tile number's low 8 bits, the OAM attribute
; byte, size 0 small / 1 large), the first entry in front. OAM draws its
; lower entries in front, so entry k goes to OAM entry k.
;
; The walk holds its first frame for HOLD_VBLANKS, then shows each frame for
; STEP_VBLANKS in turn: the emulator check looks at the screen within the hold
; and compares it with tessor's preview of frame 0.

.p816
.include "snes.inc"

.export metasprite_load, metasprite_vblank

OAMADDL = $2102
OAMADDH = $2103
OAMDATA = $2104

SPRITE_VRAM  = $4000 ; word address of sprite tile 0 (OBSEL name base 2)
SPRITE_CGRAM = 128   ; sprite rows are CGRAM rows 8-15
OBSEL_8_16   = $00   ; sizes 8/16 (bits 7-5), as the tables were made for

; The origin's place on the screen, given by the Makefile (-D) so that the
; check's reference is composed with the same numbers.
.ifndef SPRITE_X
SPRITE_X = 120
.endif
.ifndef SPRITE_Y
SPRITE_Y = 160
.endif

.ifndef HOLD_VBLANKS
HOLD_VBLANKS = 240   ; four seconds before the walk starts
.endif
STEP_VBLANKS = 8     ; each frame of the walk this long

OAM_ENTRIES = 128
HIDDEN_Y    = $E0    ; below the 224 lines shown

.segment "ZEROPAGE"
frame_pointer: .res 2 ; the shown frame's bytes
slot:          .res 2 ; OAM entry being filled (high byte 0)
entries_left:  .res 1
corner_x:      .res 2 ; the entry's X on the screen, 9 bits used
vblanks:       .res 2 ; since the walk's hold began
frame_count:   .res 2
shown_frame:   .res 2

.segment "BSS"
; OAM as the DMA copies it: 128 entries of 4 bytes, then 32 bytes of high
; bits (2 a sprite: X bit 8, size).
oam_low:  .res 4 * OAM_ENTRIES
oam_high: .res OAM_ENTRIES / 4
; Each entry's two high bits, one byte a sprite, packed into oam_high last.
high_bits: .res OAM_ENTRIES

.segment "RODATA"
walker_tiles:
    .incbin "walker.chr"
walker_tiles_end:
walker_palette:
    .incbin "walker.pal"
walker_palette_end:
walker_msp:
    .incbin "walker.msp"
walker_msp_end:

.assert walker_tiles_end - walker_tiles > 0 && walker_tiles_end - walker_tiles <= 8192, error, "the sprite tiles are not 1-256 tiles"
.assert walker_palette_end - walker_palette > 0 && walker_palette_end - walker_palette <= 256, error, "the sprite palette is not 1-8 rows"

.segment "CODE"

; During forced blank (A 8-bit, X and Y 16-bit, as the program runs): the
; tiles, the rows, OBSEL, and the first frame in OAM.
.a8
.i16
metasprite_load:
    lda #OBSEL_8_16 | (SPRITE_VRAM >> 13)
    sta OBSEL
    lda #$80
    sta VMAIN
    ldx #SPRITE_VRAM
    stx VMADDL
    lda #$01                ; two registers, VMDATAL and VMDATAH
    sta DMAP0
    lda #<VMDATAL
    sta BBAD0
    ldx #walker_tiles
    stx A1T0L
    stz A1B0
    ldx #walker_tiles_end - walker_tiles
    stx DAS0L
    lda #$01
    sta MDMAEN

    lda #SPRITE_CGRAM
    sta CGADD
    stz DMAP0               ; one register, CGDATA
    lda #<CGDATA
    sta BBAD0
    ldx #walker_palette
    stx A1T0L
    stz A1B0
    ldx #walker_palette_end - walker_palette
    stx DAS0L
    lda #$01
    sta MDMAEN

    ldx walker_msp
    stx frame_count
    ldx #0
    stx vblanks
    stx shown_frame
    jsr build_oam
    jmp upload_oam

; Right after the vertical blank's NMI: the entries built last time go to
; OAM, then the next frame's are built.
.a8
.i16
metasprite_vblank:
    jsr upload_oam
    rep #$20
    .a16
    inc vblanks
    lda vblanks
    sec
    sbc #HOLD_VBLANKS
    bcc @held               ; still the first frame
    lsr
    lsr
    lsr
    .assert STEP_VBLANKS = 8, error, "the division above is by 8"
    cmp frame_count
    bcc @frame
    lda #HOLD_VBLANKS       ; the walk starts over, without the hold
    sta vblanks
    lda #0
@frame:
    sta shown_frame
@held:
    sep #$20
    .a8
    jmp build_oam

; Copies the 544 bytes of the OAM buffer to OAM by DMA on channel 0.
.a8
.i16
upload_oam:
    stz OAMADDL
    stz OAMADDH
    stz DMAP0
    lda #<OAMDATA
    sta BBAD0
    ldx #oam_low
    stx A1T0L
    stz A1B0
    ldx #4 * OAM_ENTRIES + OAM_ENTRIES / 4
    stx DAS0L
    lda #$01
    sta MDMAEN
    rts

; The OAM buffer for shown_frame: its entries first, every other sprite
; hidden (small, at X -256 and below the screen).
.a8
.i16
build_oam:
    ldx #0
@hide:
    stz oam_low,x
    lda #HIDDEN_Y
    sta oam_low + 1,x
    stz oam_low + 2,x
    stz oam_low + 3,x
    inx
    inx
    inx
    inx
    cpx #4 * OAM_ENTRIES
    bne @hide
    ldx #0
    lda #$01                ; X bit 8 set, small
@hide_high:
    sta high_bits,x
    inx
    cpx #OAM_ENTRIES
    bne @hide_high

    rep #$20
    .a16
    lda shown_frame
    asl
    tax
    lda walker_msp + 2,x    ; the frame's offset in the file
    clc
    adc #walker_msp
    sta frame_pointer
    stz slot
    sep #$20
    .a8
    ldy #0
    lda (frame_pointer),y
    sta entries_left
    beq @pack
    iny
    ldx #0                  ; OAM byte of the entry
@entry:
    rep #$20
    .a16
    lda (frame_pointer),y   ; dx, sign-extended to 16 bits
    and #$00FF
    cmp #$0080
    bcc @right
    ora #$FF00
@right:
    clc
    adc #SPRITE_X
    sta corner_x
    sep #$20
    .a8
    sta oam_low,x           ; X, low 8 bits
    iny
    lda (frame_pointer),y   ; dy: Y is 8 bits on the console, so it wraps alike
    clc
    adc #SPRITE_Y
    sta oam_low + 1,x
    iny
    lda (frame_pointer),y   ; tile number, low 8 bits
    sta oam_low + 2,x
    iny
    lda (frame_pointer),y   ; attributes: flips, priority, row, tile bit 8
    sta oam_low + 3,x
    iny
    lda (frame_pointer),y   ; size
    iny
    asl
    sta corner_x            ; the size bit, above X bit 8
    lda corner_x + 1
    and #$01
    ora corner_x
    phx
    ldx slot
    sta high_bits,x
    plx
    inc slot
    inx
    inx
    inx
    inx
    dec entries_left
    bne @entry

@pack:
    ldx #0
    ldy #0
@pack_byte:
    lda high_bits + 3,x
    asl
    asl
    ora high_bits + 2,x
    asl
    asl
    ora high_bits + 1,x
    asl
    asl
    ora high_bits,x
    sta oam_high,y
    inx
    inx
    inx
    inx
    iny
    cpy #OAM_ENTRIES / 4
    bne @pack_byte
    rts
