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
// strerror, thread-safe.
std::string system_message(int errnum);

} // namespace vkc

#endif
