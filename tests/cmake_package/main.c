/* Prints what the generated files hold; fails when the sizes disagree. */
#include <stdio.h>

#include "font.h"
#include "hero.h"
#include "split.h"
#include "stage.h"

int main(void) {
    printf("hero %u %u 0x%04x\n", hero_size, (unsigned)sizeof hero_gfx, hero_pal[1]);
    printf("font %u\n", font_size);
    /* split.h declares only: the bytes come from split.c, linked in. */
    printf("split %u 0x%02x\n", split_size, split_gfx[0]);
    printf("stage %u 0x%04x\n", (unsigned)sizeof stage_regs, stage_BG1_MAP_VRAM);
    return hero_size == sizeof hero_gfx && font_size == sizeof font_gfx && split_size == hero_size
               ? 0
               : 1;
}
