; lz77_unpack: unpacks the 0x10 LZ77 format into VRAM.
;
; The stream: the byte 0x10 and the unpacked length (24 bits, little-
; endian), then groups of a flag byte and up to 8 items, bit 7 first: 0 for
; a literal byte, 1 for a 2-byte match (length less 3 in the first byte's
; high 4 bits, distance less 1 in the 12 bits that follow, high part first).
;
; Call with JSL, A and index registers 16-bit (rep #$30):
;   DB = bank of the packed stream, one where the I/O registers are seen
;        ($00-$3F or $80-$BF, where LoROM puts ROM).
;   X  = address of the stream (its header) in that bank; the stream must
;        not run past the end of the bank.
;   Y  = VRAM word address to unpack to.
; The unpacked length is the header's: 0-65536 bytes (0 writes nothing).
; Returns with A, X and Y changed, DB, D and the stack as they were, A and
; index registers 16-bit.
;
; Uses: WRAM $7F:0000 up to the unpacked length; the registers of DMA
; channels 0-3 ($4300-$4333); VMAIN is left $80. Call it in forced
; blank, with no NMI or IRQ handler that relies on D, DB or DMA channels 0-2.
;
; The format never uses distance 1 so that a decoder writing VRAM a word at
; a time could read back whole words; this one builds the output in WRAM
; and does not need that, but reads any distance.
;
; Speed: a literal about 200 master cycles, a match about 560 of
; bookkeeping and 46 a byte (MVN), 8 a byte for the DMA to VRAM: on tile
; data 150-180 KB/s. Run it from a bank of $80-$FF with MEMSEL ($420D)
; bit 0 set (fast ROM).

.p816
.include "unpack_common.inc"
.export lz77_unpack

V_OUT = $27                 ; $7F:0000, the pointer single literals are stored through
V_FLAGS = V_BITS

.segment "UNPACK"
.a16
.i16

lz77_unpack:
    unpack_enter
    lda a:$0001,x           ; the length's low 16 bits
    sta V_END
    lda a:$0002,x
    and #$FF00              ; its bits 16-23
    ora V_END
    bne @start              ; 0 bytes: nothing to do
    pld
    plb
    rtl
@start:
    inx
    inx
    inx
    inx
    stz V_OUT
    lda #BUFFER_BANK
    sta V_OUT + 2
    ldy #0
    sep #$20
    .a8

group:
    lda a:$0000,x           ; the flag byte
    inx
    sec
    rol a                   ; bit 7 to carry, a 1 behind the others: the byte
    sta V_FLAGS             ; is 0 once the 1 has been shifted out
    bcs match
literal:
    lda a:$0000,x
    sta [V_OUT],y
    inx
    iny
    cpy V_END
    beq done
next_item:
    asl V_FLAGS
    beq group
    bcc literal

match:                      ; X: at the match's 2 bytes
    rep #$20
    .a16
    lda a:$0000,x           ; the first byte low, the second high
    inx
    inx
    stx V_STREAM
    xba                     ; the 16 bits as written: length, distance less 1
    sta V_TEMP
    and #$0FFF
    eor #$FFFF              ; -distance
    sty V_COUNT
    clc
    adc V_COUNT
    tax                     ; the source
    lda V_TEMP
    xba
    and #$00F0
    lsr a
    lsr a
    lsr a
    lsr a
    inc a
    inc a                   ; the length less 1, as MVN counts
    phb
    mvn #BUFFER_BANK, #BUFFER_BANK
    plb
    ldx V_STREAM
    sep #$20
    .a8
    cpy V_END
    bne next_item

done:
    rep #$20
    .a16
    unpack_finish
