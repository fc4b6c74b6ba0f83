; The background as tessor converts it (`tessor picture.bmp -b --map`).
; The program copies exactly as many bytes as each file holds.

.p816

.export tiles, tiles_size, palette, palette_size, tilemap, tilemap_size

.segment "TILES" : far
tiles:
    .incbin "picture.chr"
tiles_end:

.segment "RODATA"
palette:
    .incbin "picture.pal"
palette_end:
tilemap:
    .incbin "picture.map"
tilemap_end:

tiles_size   = .loword(tiles_end - tiles) ; at most 32 KiB, one bank
palette_size = palette_end - palette
tilemap_size = tilemap_end - tilemap

; A DMA count of 0 copies 65536 bytes, so an empty file must not get through.
.assert tiles_size > 0 && palette_size > 0 && tilemap_size > 0, error, "a graphics file is empty"
.assert palette_size <= 512, error, "the palette has more than 256 colours"
; The program shows one 32x32 screen; a wider map comes as several of them.
.assert tilemap_size <= 2048, error, "the map is larger than one 32x32 screen"
