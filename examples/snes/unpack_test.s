; The decoder test ROM: unpacks every stream of the test table (written by
; unpack_tests.py) into VRAM with its decoder, timing each call from the H/V
; counters, reads VRAM back and compares it with the expected bytes, then
; shows one line a test and a backdrop that is green when all passed, red
; otherwise. check_unpack.py reads the screen.
;
; A line: the status digit (0 passed, 1 VRAM differs from the expected
; bytes, 2 a byte past the end was written), then in hex the frames counted
; during the call (for status 1, the offset of the first word that differs), and the latched vertical and horizontal counters before
; and after it (VVV HHH VVV HHH).

.p816
.include "snes.inc"
.include "start_up.inc"

.import lz4_unpack, lz77_unpack, zx0_unpack, tests
.importzp test_count     ; a constant: the number of tests
.export reset, on_vblank, ignore_interrupt

WRIO    = $4201 ; bit 7 lets a read of SLHV latch the counters
SLHV    = $2137 ; read: latches the H/V counters
VMDATALREAD = $2139
OPHCT   = $213C ; latched horizontal counter, read twice (low, then bit 8)
OPVCT   = $213D ; latched vertical counter, the same
STAT78  = $213F ; read: the next OPHCT/OPVCT read gives the low byte

FILL_BYTE  = $A5 ; VRAM holds this before each test: a byte the decoder did not write
FONT_VRAM  = $0000
MAP_VRAM   = $0400
BLANK_TILE = 16
RESULT_WORDS = 6 ; status, frames, V before, H before, V after, H after
NMI_LINE   = 225 ; the vertical count at which the frame counter steps
TEST_SIZE  = 12  ; the table's rows: format, packed (3), length (3), expected (3), VRAM (2)

.segment "ZEROPAGE"
expected:  .res 3 ; the expected bytes, far
words:     .res 2 ; words left to compare
total_words: .res 2
first_wrong: .res 2 ; byte offset of the first word that differs
frame_a:   .res 2
frame_b:   .res 2
latched_v: .res 2
latched_h: .res 2
latched_f: .res 2
start_v:   .res 2
start_h:   .res 2
start_f:   .res 2

.segment "BSS"
frames:    .res 2 ; counted by on_vblank
test_at:   .res 2 ; offset of the test in the table
result_at: .res 2
format:    .res 2
packed:    .res 3
length:    .res 3
vram:      .res 2
status:    .res 2
results:   .res 2 * RESULT_WORDS * 32

.assert test_count <= 28, error, "the screen shows 28 lines: at most 28 tests"

.segment "CODE"

; The vectors hold 16-bit addresses in bank 0, which shows the same ROM.
reset = .loword(start)
on_vblank = .loword(count_frame)
ignore_interrupt = .loword(return_from_interrupt)

start:
    start_up
    jml fast                ; into bank $80: fast ROM once MEMSEL says so
fast:
    phk
    plb
    .a8
    .i16
    lda #$01
    sta MEMSEL
    lda #$FF
    sta WRIO
    lda #$80
    sta VMAIN
    rep #$20
    .a16
    stz frames
    stz test_at
    stz result_at
    sep #$20
    .a8
    lda #$80
    sta NMITIMEN            ; NMIs count the frames; the screen stays blank
    rep #$30
    .a16

    ldx #0
run_tests:
    cpx #test_count * TEST_SIZE
    bcs show_results
    jsr load_test
    jsr fill_vram
    jsr run_decoder
    jsr verify
    jsr store_result
    lda test_at
    clc
    adc #TEST_SIZE
    sta test_at
    tax
    bra run_tests

show_results:
    jsr show
idle:
    wai
    bra idle

; Copies the table's row at X into the variables.
load_test:
    lda f:tests,x
    and #$00FF
    sta format
    lda f:tests + 1,x
    sta packed
    lda f:tests + 3,x
    sta packed + 2          ; and length's low byte
    lda f:tests + 5,x
    sta length + 1
    lda f:tests + 7,x
    sta expected
    lda f:tests + 8,x
    sta expected + 1
    lda f:tests + 10,x
    sta vram
    rts

; FILL_BYTE from vram on, over the length and a word more (all of VRAM
; for the largest).
fill_vram:
    ldx vram
    stx VMADDL
    lda length
    clc
    adc #4
    tax
    lda length + 2
    and #$00FF
    adc #0
    beq :+
    ldx #0                  ; 65536 bytes or more: all of VRAM
:   sep #$20
    .a8
    lda #DMA_TWO_REGISTERS | DMA_FIXED_SOURCE
    sta DMAP0
    lda #<VMDATAL
    sta BBAD0
    stx DAS0L
    ldx #.loword(fill_word)
    stx A1T0L
    lda #^fill_word
    sta A1B0
    lda #$01
    sta MDMAEN
    rep #$20
    .a16
    rts

; Calls the test's decoder between two readings of the counters.
run_decoder:
    sep #$20
    .a8
    lda packed + 2
    pha
    plb                     ; the decoders' DB: the stream's bank
    rep #$20
    .a16
    lda format
    beq @lz4
    cmp #1
    beq @lz77
    jsr latch_start
    ldx packed
    ldy vram
    jsl zx0_unpack
    bra @after
@lz77:
    jsr latch_start
    ldx packed
    ldy vram
    jsl lz77_unpack
    bra @after
@lz4:
    jsr latch_start
    ldx packed
    ldy vram
    lda length
    jsl lz4_unpack
@after:
    jsr latch
    phk
    plb
    ldx result_at
    lda latched_f
    sec
    sbc start_f
    sta results + 2,x       ; frames counted during the call
    lda start_v
    sta results + 4,x
    lda start_h
    sta results + 6,x
    lda latched_v
    sta results + 8,x
    lda latched_h
    sta results + 10,x
    rts

latch_start:
    jsr latch
    lda latched_f
    sta start_f
    lda latched_v
    sta start_v
    lda latched_h
    sta start_h
    rts

; Latches the counters and reads them into latched_v, latched_h and the
; frame count into latched_f: the count read before the latch when an NMI
; came between (the latch was before line NMI_LINE), else the one after.
; Keeps X, Y and DB (any bank where the I/O registers and low RAM are seen).
latch:
    lda frames
    sta frame_a
    sep #$20
    .a8
    lda SLHV
    rep #$20
    .a16
    lda frames
    sta frame_b
    sep #$20
    .a8
    lda STAT78
    lda OPVCT
    xba
    lda OPVCT
    and #$01
    xba
    rep #$20
    .a16
    sta latched_v
    sep #$20
    .a8
    lda OPHCT
    xba
    lda OPHCT
    and #$01
    xba
    rep #$20
    .a16
    sta latched_h
    lda frame_b
    cmp frame_a
    beq @same
    lda latched_v
    cmp #NMI_LINE
    lda frame_b
    bcs @same
    lda frame_a
@same:
    sta latched_f
    rts

; status = 0 when VRAM from vram holds the expected bytes and the byte
; after them is still FILL_BYTE; 1 when a byte differs; 2 when the byte
; after them was written.
verify:
    stz status
    lda vram
    sta VMADDL
    ; The read that steps the address refills the read buffer from the
    ; address before the step, so the first word would come twice: one
    ; read is thrown away.
    lda VMDATALREAD
    lda length + 2
    lsr a                   ; bit 16 to carry ...
    lda length
    ror a                   ; ... for length / 2
    sta words
    sta total_words
    ldy #$8000
    stz expected
    lda words
    beq @odd
@word:
    lda VMDATALREAD         ; the low byte, then the high: the address steps
    cmp [expected],y
    bne @differs
    iny
    iny
    bne :+
    inc expected + 2        ; on to the next bank, at $8000
    ldy #$8000
:   dec words
    bne @word
@odd:
    lda length
    lsr a
    bcc @after_end
    lda VMDATALREAD
    sep #$20
    .a8
    cmp [expected],y
    bne @differs8
    xba
    cmp #FILL_BYTE
    bne @past_end8
    rep #$20
    .a16
    rts
@after_end:
    lda length + 1
    cmp #$0100
    bcs @done               ; all of VRAM: nothing after it
    lda VMDATALREAD
    cmp #FILL_BYTE * $0101
    bne @past_end
@done:
    rts
@differs8:
    rep #$20
@differs:
    lda total_words         ; where: the offset of the first word that differs
    sec
    sbc words
    asl a
    sta first_wrong
    lda #1
    sta status
    rts
@past_end8:
    rep #$20
@past_end:
    lda #2
    sta status
    rts

; A failed test shows where VRAM first differs in place of the frame count.
store_result:
    ldx result_at
    lda status
    sta results,x
    cmp #1
    bne :+
    lda first_wrong
    sta results + 2,x
:
    txa
    clc
    adc #2 * RESULT_WORDS
    sta result_at
    rts

; The results screen: the font, a line a test, the backdrop's colour.
show:
    sep #$20
    .a8
    stz NMITIMEN
    ldx #FONT_VRAM
    stx VMADDL
    dma_to_ppu DMA_TWO_REGISTERS, VMDATAL, font, font_end - font
    ldx #MAP_VRAM
    stx VMADDL
    dma_to_ppu DMA_TWO_REGISTERS | DMA_FIXED_SOURCE, VMDATAL, blank_entry, 32 * 32 * 2
    rep #$20
    .a16
    ldx #0                  ; offset into results
    ldy #MAP_VRAM           ; the line's first map entry
@line:
    cpx #test_count * 2 * RESULT_WORDS
    bcs @lines_done
    sty VMADDL
    lda results,x
    jsr put_digit
    jsr put_blank
    lda results + 2,x
    jsr put_4_digits
    jsr put_blank
    lda results + 4,x
    jsr put_3_digits
    lda results + 6,x
    jsr put_3_digits
    jsr put_blank
    lda results + 8,x
    jsr put_3_digits
    lda results + 10,x
    jsr put_3_digits
    txa
    clc
    adc #2 * RESULT_WORDS
    tax
    tya
    clc
    adc #32
    tay
    bra @line
@lines_done:
    ; Green when every status is 0.
    ldx #0
    lda #0
@any:
    cpx #test_count * 2 * RESULT_WORDS
    bcs @colour
    ora results,x
    pha
    txa
    clc
    adc #2 * RESULT_WORDS
    tax
    pla
    bra @any
@colour:
    ldx #$03E0              ; green
    cmp #0
    beq :+
    ldx #$001F              ; red
:   sep #$20
    .a8
    stz CGADD
    rep #$20
    .a16
    txa
    sep #$20
    .a8
    sta CGDATA              ; colour 0, the backdrop: low byte ...
    xba
    sta CGDATA              ; ... and high
    lda #$FF                ; colour 1, the digits: white
    sta CGDATA
    lda #$7F
    sta CGDATA
    stz BGMODE              ; mode 0: 4-colour tiles
    lda #(MAP_VRAM >> 10) << 2
    sta BG1SC
    lda #FONT_VRAM >> 12
    sta BG12NBA
    stz BG1HOFS
    stz BG1HOFS
    lda #$FF                ; a scroll of -1: the map's line 0 on the screen's line 0
    sta BG1VOFS
    lda #$03
    sta BG1VOFS
    lda #$01
    sta TM
    stz TS
    stz CGWSEL
    stz CGADSUB
    stz SETINI
    lda RDNMI
@wait:
    lda RDNMI
    bpl @wait               ; into a vertical blank before the screen goes on
    lda #$0F
    sta INIDISP
    rep #$20
    .a16
    rts

put_4_digits:
    pha
    xba
    lsr a
    lsr a
    lsr a
    lsr a
    jsr put_digit
    pla
put_3_digits:
    pha
    xba
    jsr put_digit
    pla
    pha
    lsr a
    lsr a
    lsr a
    lsr a
    jsr put_digit
    pla
put_digit:                  ; the low 4 bits of A as a map entry
    and #$000F
    sta VMDATAL
    rts
put_blank:
    lda #BLANK_TILE
    sta VMDATAL
    rts

count_frame:
    rep #$20
    pha
    lda f:frames
    inc a
    sta f:frames
    pla
return_from_interrupt:
    rti

.segment "RODATA"
fill_word:   .byte FILL_BYTE
blank_entry: .word BLANK_TILE
font:        .incbin "unpack_font.chr"
font_end:
