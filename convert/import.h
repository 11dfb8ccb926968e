// Turning a picture into the SCREEN$ closest to it under the attribute
// rules: fitting to 256x192, exact palette matches, the per-cell optimum
// and dithering.
#ifndef VELLUMKIT_CONVERT_IMPORT_H
#define VELLUMKIT_CONVERT_IMPORT_H

#include <optional>

#include "palette.h"
#include "screen.h"

namespace vkc {

enum class fit_mode { fit, stretch, crop };
enum class dither_mode { none, bayer4, bayer8, floyd, atkinson };

struct import_options {
    fit_mode fit = fit_mode::fit;
    dither_mode dither = dither_mode::none;
    int bright = -1;                   // -1: chosen per cell; 0 or 1: forced
    std::optional<palette_id> palette; // none: detected ("auto")
};

// Any picture of at least one pixel; never sets FLASH.
screen import_picture(const rgb_image &picture, const import_options &options);

} // namespace vkc

#endif
