// libspectrum, set up once for every thread, with its complaints kept as
// the calling thread's last message instead of printed.
#ifndef VELLUMKIT_CONVERT_SPECTRUM_H
#define VELLUMKIT_CONVERT_SPECTRUM_H

#include <string>

namespace vkc {

// Also silences libtiff's global complaint handlers.
void libraries_init();
// libspectrum's last complaint on this thread, or `fallback`.
std::string spectrum_message(const char *fallback);
void spectrum_message_clear();
// Why libspectrum could not read a file of format `id` (a
// libspectrum_id_t), in the user's words and without libspectrum's
// function names: "TZX: block type 0x27 is not known".
std::string spectrum_failure(int id);
// The name of a libspectrum format, for messages: "TZX", "Z80 snapshot",
// "+3 disk image"; nullptr for one not named here.
const char *spectrum_format_name(int id);
// strerror, thread-safe.
std::string system_message(int errnum);

} // namespace vkc

#endif
