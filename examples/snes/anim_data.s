; The animated scene as tessor writes it (`tessor --scene anim.toml -b`):
; video memory at frame 0 in two ROM banks of 32 KiB, colour memory, the
; registers, the water's block of every frame's tiles with the transfers of
; each frame, and the sky's HDMA table.

.p816

.export vram_low, vram_high, cgram, regs, regs_size, anim_tiles, anim_dma, sky_hdma

.segment "VRAM_LOW" : far
vram_low:
    .incbin "anim.vram", 0, $8000

.segment "VRAM_HIGH" : far
vram_high:
    .incbin "anim.vram", $8000, $8000

.segment "RODATA"
cgram:
    .incbin "anim.cgram"
cgram_end:
regs:
    .incbin "anim.regs"
regs_end:
anim_tiles:
    .incbin "anim_bg1_anim.chr"
anim_tiles_end:
anim_dma:
    .incbin "anim_bg1_anim.dma"
sky_hdma:
    .incbin "anim.hdma"

regs_size = regs_end - regs

.assert cgram_end - cgram = 512, error, "anim.cgram is not 512 bytes"
.assert regs_size > 0 && regs_size .mod 2 = 0, error, "anim.regs is not a list of pairs"
; The transfers' sources are 16-bit offsets into one bank here.
.assert anim_tiles_end - anim_tiles < $4000, error, "anim_bg1_anim.chr is past what this loader sends"
