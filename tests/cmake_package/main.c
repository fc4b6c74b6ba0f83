/* Prints what the generated headers hold; fails when the sizes disagree. */
#include <stdio.h>

#include "font.h"
#include "hero.h"

int main(void) {
    printf("hero %u %u 0x%04x\n", hero_size, (unsigned)sizeof hero_gfx, hero_pal[1]);
    printf("font %u\n", font_size);
    return hero_size == sizeof hero_gfx && font_size == sizeof font_gfx ? 0 : 1;
}
