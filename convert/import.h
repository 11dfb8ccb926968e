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
// What a pixel's error is: the CIEDE2000 difference from the colour shown,
// or the squared distance in OKLab.
enum class colour_metric { ciede2000, oklab };

struct import_options {
    fit_mode fit = fit_mode::fit;
    dither_mode dither = dither_mode::none;
    int bright = -1;                   // -1: chosen per cell; 0 or 1: forced
    std::optional<palette_id> palette; // none: detected ("auto")
    std::optional<screen_mode> mode;   // the mode imported into; none: standard
    colour_metric metric = colour_metric::ciede2000;
};

// Any picture of at least one pixel; never sets FLASH. The palette is
// options.palette, or the one detect_palette finds, or c0.
//
// A pixel's error against a colour is, by options.metric, its CIEDE2000
// difference (in float, from CIELAB with D65 white), or its squared OKLab
// distance. Without dithering each cell takes the least-error candidate of
// the 72 (BRIGHT 0/1 times the 36 unordered pairs of the 8 colours), the
// error being the sum over its pixels of the error against the nearer
// colour of the pair: the exact optimum of that measure. Equal errors go to
// the pair whose mixes come nearer the pixels (so a flat orange cell is red
// with yellow INK, the colour it would be dithered with), then to BRIGHT 0
// before 1, then to the lower colour numbers. A pixel halfway between goes
// to the lower colour number. PAPER is the colour most of the cell's pixels
// show, INK the other; on equal counts PAPER is the higher colour number,
// so black on white is INK 0, PAPER 7. Bitmap bits are 1 for INK; a cell
// of one colour has none, and takes its INK, and on black its BRIGHT, from
// the cells beside it (one_colour.h), as the PNG chunk foretells them.
//
// A picture drawn in the palette that keeps two colours a cell comes back
// pixel for pixel, with or without dithering, unless BRIGHT is forced
// against it: its exact pair costs nothing on either measure.
//
// A dither shows only its cell's pair, so with one each cell takes the pair
// whose dither looks nearest the source: the few candidates whose mixes, in
// linear light, come nearest its pixels, the undithered optimum and the
// nearest single colour are each dithered within the cell, blurred in
// linear light (a Gaussian of sigma one pixel) and compared with the
// source blurred the same way, by the sum of CIEDE2000 differences. Of
// the pairs within 2% of the best, the one whose mixes come nearest the
// pixels; but a single colour within about one just-noticeable difference
// a pixel of it is taken instead, and on a smooth source (pixels within
// about one unit of their mean) one within 3.5% of the pair's contrast
// (CIEDE2000 between its colours) of the source or 1.6% of the pair's
// error, so flat areas stay flat: a grey from 0xB8 to 0xCC is flat white,
// from 0xF0 up flat bright white. Bayer: a pixel takes the higher colour
// when its place along the pair passes the matrix's threshold.
// Floyd-Steinberg and Atkinson: in reading order, each pixel with the
// error it has received takes the nearer end of its cell's pair (a cell of
// one colour takes what reaches it), and passes on its difference along
// the pair; then the pair of each cell that is not smooth is chosen again
// on what its pixels received, and the picture is diffused again with
// those pairs.
screen import_picture(const rgb_image &picture, const import_options &options);
// Floyd-Steinberg and Atkinson as far as their first pass: each cell's
// first pair and the picture diffused with those, before any pair is
// chosen again (what the second pass starts from, for its tests).
screen diffusion_first_pass(const rgb_image &picture, const import_options &options);

// The picture brought to 256x192 as `mode` says: fit scales it to fit
// inside and centres it on black, stretch scales each axis on its own,
// crop scales it to cover and keeps the middle. Resampled in linear light,
// each output pixel the average of the area it covers. A 256x192 picture
// comes back unchanged.
rgb_image fit_picture(const rgb_image &picture, fit_mode mode);

// The palette a 256x192 picture is drawn in: the first of c0, cd, d7 that
// holds every one of its pixels' colours, if any does.
std::optional<palette_id> detect_palette(const rgb_image &picture);

} // namespace vkc

#endif
