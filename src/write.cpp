// Text in the built-in 16x16 font.
#include "vellumkit.h"

#include <cstring>

namespace {

// Glyph art for codes 32..127, 16 rows of 16 columns each, '#' set.
constexpr const char *const font_art[96 * 16] = {
#include "font_art.inc"
};

struct font_table {
    unsigned char glyph[96][32];
};

constexpr font_table build_font()
{
    // Zeroed first, because the loop only sets bits. Column 10 of row 3 goes to byte 2 * 3 + 1 = 7
    // with mask 0x80 >> 2 = 0x20.
    font_table f{};
    for (int g = 0; g < 96; g++)
        for (int r = 0; r < 16; r++)
            for (int k = 0; k < 16; k++)
                if (font_art[g * 16 + r][k] == '#')
                    f.glyph[g][2 * r + k / 8] |= (unsigned char)(0x80 >> (k % 8));
    return f;
}

constexpr bool art_is_well_formed()
{
    for (int i = 0; i < 96 * 16; i++) {
        // A row that is too short fails at its terminating NUL, which is neither character, so
        // nothing past the literal is read.
        const char *s = font_art[i];
        for (int k = 0; k < 16; k++)
            if (s[k] != '#' && s[k] != '.')
                return false;
        if (s[16] != '\0')
            return false;
    }
    return true;
}
static_assert(art_is_well_formed(), "every glyph row is 16 characters of '#' and '.'");

constexpr font_table font = build_font();

} // namespace

const unsigned char (&characters)[96][32] = font.glyph;

int printchar(unsigned char carac, int x, int y, unsigned char color, unsigned char back)
{
    Uint32 fore_value = map_palette(color);
    Uint32 back_value = map_palette(back);
    // Codes without a glyph draw a blank cell.
    const unsigned char *glyph = (carac >= 32 && carac <= 127) ? characters[carac - 32] : characters[0];
    for (int r = 0; r < 16; r++)
        for (int k = 0; k < 16; k++) {
            // Undoes build_font's packing: column 10 reads the row's second byte and shifts it
            // right by 7 - 2 = 5.
            int set = (glyph[2 * r + k / 8] >> (7 - k % 8)) & 1;
            putpixel(scrbuf, x + k, y + r, set ? fore_value : back_value);
        }
    return 0;
}

int printstring(const unsigned char *cadena, int x, int y, unsigned char color, unsigned char back)
{
    int width = scrbuf->w;
    int length = (int)strlen((const char *)cadena);
    int cx, cy;
    // Text longer than one row of the surface starts at the top left corner, whatever x and y say.
    if (width < 16 * length) {
        cx = 0;
        cy = 0;
    } else if (x == -1) {
        // With x at -1 the text is centred: 10 characters on a 640 pixel surface start at 320 - 80
        // = 240.
        cx = width / 2 - 16 * length / 2;
        cy = y;
    } else {
        cx = x;
        cy = y;
    }
    for (int i = 0; i < length; i++) {
        printchar(cadena[i], cx, cy, color, back);
        cx += 16;
        if (cx >= width - 16) {
            // Rows are 16 pixels high, so a step of 20 leaves 4 between them. Continued rows start
            // at the left edge, not at x.
            cy += 20;
            cx = 0;
        }
    }
    return 0;
}

int printstring(const char *cadena, int x, int y, unsigned char color, unsigned char back)
{
    return printstring((const unsigned char *)cadena, x, y, color, back);
}
