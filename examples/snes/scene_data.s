; The scene as tessor writes it (`tessor --scene scene.toml -b`): video
; memory in two ROM banks of 32 KiB, colour memory and the registers.

.p816

.export vram_low, vram_high, cgram, regs, regs_size

.segment "VRAM_LOW" : far
vram_low:
    .incbin "scene.vram", 0, $8000

.segment "VRAM_HIGH" : far
vram_high:
    .incbin "scene.vram", $8000, $8000

.segment "RODATA"
cgram:
    .incbin "scene.cgram"
cgram_end:
regs:
    .incbin "scene.regs"
regs_end:

regs_size = regs_end - regs

.assert cgram_end - cgram = 512, error, "scene.cgram is not 512 bytes"
.assert regs_size > 0 && regs_size .mod 2 = 0, error, "scene.regs is not a list of pairs"
