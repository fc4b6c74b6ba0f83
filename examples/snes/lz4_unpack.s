; lz4_unpack: unpacks one LZ4 block into VRAM.
;
; The block is the lz4 library's block format with no frame around it: a
; run of sequences, each a token (literal count in the high 4 bits, match
; length less 4 in the low 4), the count's extension bytes, the literals,
; then a 2-byte distance and the match length's extension bytes. The last
; sequence holds only literals; the block does not say how long the output
; is, so the caller does.
;
; Call with JSL, A and index registers 16-bit (rep #$30):
;   DB = bank of the packed block. It must be a bank where the I/O registers
;        are seen ($00-$3F or $80-$BF, where LoROM puts ROM): the decoder
;        writes WMADD, MDMAEN and the VRAM registers by absolute address.
;   X  = address of the packed block in that bank. The block must not run
;        past the end of the bank (in LoROM, past $FFFF).
;   Y  = VRAM word address to unpack to.
;   A  = unpacked length in bytes, 0-65535 (0 writes nothing).
; Returns with A, X and Y changed, DB, D and the stack as they were, A and
; index registers 16-bit.
;
; Uses: WRAM $7F:0000 up to the unpacked length (the output is built there,
; then sent to VRAM by one DMA); the registers of DMA channels 0, 1 and 2
; ($4300-$4328); WMADD ($2181-$2183); HDMAEN ($420C) is left 0; VMAIN is
; left $80. Call it with the screen in forced blank (VRAM is written by
; DMA at the end) and with no NMI or IRQ handler that relies on D, DB or
; DMA channels 0-2.
;
; Speed: 46 master cycles a match byte (MVN), 44 a literal in short runs
; (MVN too), 8 in runs of LONG_LITERALS or more (DMA from the block), 8 a
; byte for the DMA to VRAM, and about 390 master cycles of bookkeeping a
; sequence without literals, 750 with: on tile data 210-260 KB/s. Run it
; from a bank of $80-$FF with MEMSEL ($420D) bit 0 set (fast ROM).

.p816
.include "unpack_common.inc"
.export lz4_unpack

; From this many literals on, a DMA (a fixed cost of about 260 master
; cycles, then 8 a byte) beats the MVN copier (about 110, then 44 a byte);
; fewer than 8 measured slower on the test data.
LONG_LITERALS = 8

.segment "UNPACK"
.a16
.i16

lz4_unpack:
    cmp #0
    bne @start
    rtl
@start:
    unpack_enter
    sta V_END
    write_stub literals_done
    ; Channel 0 carries long literal runs: from the block's bank to WMDATA.
    sep #$20
    .a8
    stz DMA_MODE            ; one register, A bus to B bus
    lda #$80
    sta DMA_DEST            ; WMDATA ($2180)
    lda STUB + 2
    sta DMA_BANK
    lda #$01
    sta $2183               ; WMADD's bank bit: $7F
    rep #$20
    .a16
    ldy #0

sequence:
    lda a:$0000,x           ; the token in the low byte
    inx
    bit #$00F0
    bne literals
match_from_token:           ; A: the token; X: at the distance
    and #$000F
    cmp #$000F
    beq long_match
    adc #3                  ; carry clear: the match length less 1, as MVN counts
copy_match:
    sta V_COUNT
    tya
    sec
    sbc a:$0000,x           ; the source: distance bytes back from the output
    inx
    inx
copy_from:                  ; A: the source, V_COUNT: the length less 1
    stx V_STREAM
    tax
    lda V_COUNT
    phb
    mvn #BUFFER_BANK, #BUFFER_BANK
    plb
    ldx V_STREAM
    lda a:$0000,x           ; the next token, as at `sequence`, one branch saved
    inx
    bit #$00F0
    beq match_from_token

literals:
    sta V_TEMP              ; the token, for its match half
    and #$00F0
    lsr a
    lsr a
    lsr a
    lsr a
    cmp #15
    bne @counted
    jsr read_count
@counted:
    cmp #LONG_LITERALS
    bcs dma_literals
    dec a
    phb
    jml STUB_ADDR           ; mvn from the block to the output, then back here
literals_done:
    plb
after_literals:
    cpy V_END               ; the block ends after the last sequence's literals
    beq done
    lda V_TEMP
    bra match_from_token

dma_literals:               ; A: the count of literals
    sta V_COUNT
    stx DMA_SRC
    sty $2181               ; WMADD: the output's place in bank $7F
    sta DMA_COUNT
    lda #$0001
    sta $420B               ; MDMAEN: channel 0 (and HDMAEN = 0)
    ldx DMA_SRC             ; the DMA leaves its source just past the literals
    tya
    clc
    adc V_COUNT
    tay
    bra after_literals

long_match:                 ; the length's extension bytes follow the distance
    tya
    sec
    sbc a:$0000,x
    inx
    inx
    sta V_TEMP
    lda #15
    jsr read_count
    adc #3                  ; carry clear: the match length less 1
    sta V_COUNT
    lda V_TEMP
    bra copy_from

; A = 15: adds the bytes that follow, up to and with the first that is not
; 255. Returns the sum with carry clear, X past the bytes.
read_count:
    sta V_COUNT
@more:
    lda a:$0000,x
    inx
    and #$00FF
    cmp #$00FF
    bne @last
    lda V_COUNT
    clc
    adc #$00FF
    sta V_COUNT
    bra @more
@last:
    clc
    adc V_COUNT
    rts

done:
    unpack_finish
