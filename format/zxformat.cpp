// The tape image built from its template.
#include "zxformat.h"

#include <cstring>

// Builds the complete tape image by laying the template, bitmap and attributes end to end, then
// closing with the XOR checksum that covers the picture block's flag and the picture bytes.
unsigned char picture_checksum(const unsigned char *bitmap, const unsigned char *attrs)
{
    unsigned char sum = 0xFF;
    for (int i = 0; i < bitmap_size; i++)
        sum ^= bitmap[i];
    for (int i = 0; i < attrs_size; i++)
        sum ^= attrs[i];
    return sum;
}

void make_tap_image(const unsigned char *bitmap, const unsigned char *attrs, unsigned char out[tap_image_size])
{
    memcpy(out, tape, tape_size);
    memcpy(out + tape_size, bitmap, bitmap_size);
    memcpy(out + tape_size + bitmap_size, attrs, attrs_size);
    out[tap_image_size - 1] = picture_checksum(bitmap, attrs);
}
