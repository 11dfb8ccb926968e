// Snapshots through libspectrum: the screen memory they hold.
#ifndef VELLUMKIT_CONVERT_SNAPSHOT_H
#define VELLUMKIT_CONVERT_SNAPSHOT_H

#include "recognise.h"

namespace vkc {
namespace readers {

// `page`, when given, gets the RAM page shown (5, or 7 for a 128K
// machine's shadow screen).
result<screen> snapshot_screen(const identified &k, const unsigned char *data, size_t size, int *page = nullptr);

} // namespace readers
} // namespace vkc

#endif
