; zx0_unpack: unpacks the ZX0 format (version 2) into VRAM.
;
; The stream interleaves bit bytes (read from the high bit down, a new one
; taken when the last is used up) with literal and offset bytes, each taken
; where the decoder needs it. Numbers are interlaced Elias gamma codes:
; v = 1, and while the next bit is 0, v = 2v + the bit after it (inverted
; in the offset's code). Three states: LITERALS (n = gamma, n bytes copied;
; then 1: NEW OFFSET, 0: REPEAT), REPEAT (n = gamma, n bytes copied from
; the last offset; then 1: NEW OFFSET, 0: LITERALS) and NEW OFFSET (h =
; inverted gamma, 256 ends the stream; offset = h * 128 - (next byte >> 1),
; that byte's low bit the first bit of gamma n; n + 1 bytes copied; then
; 1: NEW OFFSET, 0: LITERALS). The last offset starts at 1.
;
; Call with JSL, A and index registers 16-bit (rep #$30):
;   DB = bank of the packed stream, one where the I/O registers are seen
;        ($00-$3F or $80-$BF, where LoROM puts ROM).
;   X  = address of the stream in that bank; it must not run past the end
;        of the bank.
;   Y  = VRAM word address to unpack to.
; The stream ends itself; it unpacks to 1-65536 bytes.
; Returns with A, X and Y changed, DB, D and the stack as they were, A and
; index registers 16-bit.
;
; Uses: WRAM $7F:0000 up to the unpacked length; the registers of DMA
; channels 0-3 ($4300-$4335); VMAIN is left $80. Call it in forced
; blank, with no NMI or IRQ handler that relies on D, DB or DMA channels 0-2.
;
; Speed: copies by MVN (46 master cycles a byte for matches, 50 for
; literals); a bit costs about 60 master cycles, a new bit byte about 150
; more. Run it from a bank of $80-$FF with MEMSEL ($420D) bit 0 set.

.p816
.include "unpack_common.inc"
.export zx0_unpack

V_LAST = V_TEMP             ; the last offset
V_HIGH = $30                ; an offset's high part, h * 128 (channel 3's registers)
V_LOW  = $32                ; and what is taken from it
V_SAVE = $34                ; A, while a bit byte is taken

; The next bit to carry. A is kept.
.macro get_bit
    .local have_bit
    asl V_BITS
    bne have_bit
    jsr next_bit_byte
have_bit:
.endmacro

.segment "UNPACK"
.a16
.i16

zx0_unpack:
    unpack_enter
    write_stub literals_done
    lda #1
    sta V_LAST
    lda #$8000              ; no bits left: the first get_bit takes a byte
    sta V_BITS
    ldy #0

literals:
    jsr gamma
    dec a
    phb
    jml STUB_ADDR           ; mvn from the stream to the output, then back here
literals_done:
    plb
    get_bit
    bcs new_offset
; REPEAT: a copy from the last offset.
    jsr gamma
    dec a
    jsr copy_from_last
    get_bit
    bcc literals

new_offset:
    jsr gamma_inverted      ; h
    cmp #256
    beq done
    xba                     ; h * 256 (h is at most 255 here) ...
    lsr a                   ; ... / 2
    sta V_HIGH
    lda a:$0000,x
    inx
    and #$00FF
    lsr a                   ; the byte's low bit, the length's first bit, to carry
    sta V_LOW
    lda #1
    bcs have_length         ; a first bit of 1 ends the code: n = 1
    jsr gamma_after_zero
have_length:
    sta V_COUNT             ; n: n + 1 bytes are copied, n is MVN's count
    lda V_HIGH
    sec
    sbc V_LOW
    sta V_LAST
    lda V_COUNT
    jsr copy_from_last
    get_bit
    bcs new_offset
    jmp literals

done:
    sty V_END
    unpack_finish

; Copies A + 1 bytes from V_LAST back. A16.
copy_from_last:
    sta V_COUNT
    stx V_STREAM
    tya
    sec
    sbc V_LAST
    tax
    lda V_COUNT
    phb
    mvn #BUFFER_BANK, #BUFFER_BANK
    plb
    ldx V_STREAM
    rts

; A = the gamma code at the stream's bits.
gamma:
    lda #1
gamma_control:
    get_bit
    bcs gamma_end
gamma_after_zero:           ; A = the value so far, a 0 control bit just read
    get_bit
    rol a
    bra gamma_control
gamma_end:
    rts

gamma_inverted:
    lda #1
inverted_control:
    get_bit
    bcs inverted_end
    get_bit
    rol a
    eor #$0001              ; the offset's code has its data bits inverted
    bra inverted_control
inverted_end:
    rts

; Takes the next bit byte: carry = its bit 7, the rest in V_BITS behind a
; marker 1. A is kept.
next_bit_byte:
    sta V_SAVE
    sep #$20
    .a8
    lda a:$0000,x
    xba
    lda #$80
    rep #$20
    .a16
    inx
    asl a
    sta V_BITS
    lda V_SAVE
    rts
