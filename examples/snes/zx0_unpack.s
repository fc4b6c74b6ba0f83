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
; channels 0-3 ($4300-$4337); VMAIN is left $80. Call it in forced
; blank, with no NMI or IRQ handler that relies on D, DB or DMA channels 0-2.
;
; Speed: copies by MVN (46 master cycles a byte for matches, 44 for
; literals); a bit costs about 54 master cycles, a new bit byte about 190
; more, a new offset about 400 of bookkeeping: on tile data 73-142 KB/s.
; Run it from a bank of $80-$FF with MEMSEL ($420D) bit 0 set (fast ROM).

.p816
.include "unpack_common.inc"
.export zx0_unpack

V_LAST = V_TEMP             ; the last offset
V_HIGH = $34                ; an offset's high part, (h - 1) * 128 (channel 3's registers)
V_SAVE = $36                ; A, while a bit byte is taken

; The next bit to carry; A is kept. When the bits of the last bit byte are
; used up (the marker 1 behind them has been shifted out), the next byte of
; the stream is taken: its bit 7 is the bit, the rest wait in V_BITS behind
; a new marker. Inline, as every macro here: a JSR and RTS would cost about
; as much as the bit itself.
.macro get_bit
    .local have_bit
    asl V_BITS
    bne have_bit
    sta V_SAVE
    sep #$20
    .a8
    lda a:$0000,x
    xba
    lda #$80                ; the marker
    rep #$20
    .a16
    inx
    asl a
    sta V_BITS
    lda V_SAVE
have_bit:
.endmacro

; A = the gamma code at the stream's bits.
.macro gamma
    .local control, done
    lda #1
control:
    get_bit
    bcs done
    get_bit
    rol a
    bra control
done:
.endmacro

; Copies V_COUNT + 1 bytes from V_LAST back.
.macro copy_from_last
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
    gamma
    dec a
    phb
    jml STUB_ADDR           ; mvn from the stream to the output, then back here
literals_done:
    plb
    get_bit
    bcs new_offset
; REPEAT: a copy from the last offset.
    gamma
    dec a
    sta V_COUNT
    copy_from_last
    get_bit
    bcs new_offset
    jmp literals

new_offset:
    ; h = the offset's inverted gamma code. Most offsets are at most 128:
    ; h = 1, a first bit 1. Then offset = 128 - (byte >> 1).
    get_bit
    bcc long_offset
    lda a:$0000,x
    inx
    and #$00FF
    lsr a                   ; the byte's low bit, the length's first bit, to carry
    eor #$007F              ; EOR and INC leave the carry
    inc a
offset_done:
    sta V_LAST
    lda #1
    bcs have_length         ; a first bit of 1 ends the code: n = 1
    ; The rest of the length's code, after its first control bit 0.
length_data:
    get_bit
    rol a
    get_bit
    bcc length_data
have_length:
    sta V_COUNT             ; n: n + 1 bytes are copied, n is MVN's count
    copy_from_last
    get_bit
    bcc to_literals
    jmp new_offset
to_literals:
    jmp literals

long_offset:                ; the first control bit was 0: h is 2 or more
    lda #1
offset_data:
    get_bit
    rol a
    eor #$0001              ; the offset's code has its data bits inverted
    get_bit
    bcc offset_data
    cmp #256
    beq done
    dec a
    xba                     ; (h - 1) * 256 (h - 1 is at most 254 here) ...
    lsr a                   ; ... / 2
    sta V_HIGH
    ; offset = h * 128 - (byte >> 1) = ((h - 1) * 128 | (127 - (byte >> 1))) + 1:
    ; EOR, ORA and INC leave the carry, which holds the length's first bit.
    lda a:$0000,x
    inx
    and #$00FF
    lsr a
    eor #$007F
    ora V_HIGH
    inc a
    jmp offset_done

done:
    sty V_END
    unpack_finish
