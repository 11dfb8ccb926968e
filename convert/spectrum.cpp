#include "spectrum.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <libspectrum.h>
#include <tiffio.h>

namespace vkc {

namespace {

thread_local std::string last_message;

libspectrum_error keep_message(libspectrum_error error, const char *format, va_list ap)
{
    char buf[256];
    vsnprintf(buf, sizeof buf, format, ap);
    last_message = buf;
    return error;
}

} // namespace

void libraries_init()
{
    static std::once_flag once;
    std::call_once(once, [] {
        libspectrum_error_function = keep_message;
        libspectrum_init();
        // libtiff's complaints are errors returned, never printed: the
        // decoder has its own handlers, the header check none.
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

std::string spectrum_message(const char *fallback)
{
    std::string m = last_message.empty() ? fallback : last_message;
    last_message.clear();
    return m;
}

void spectrum_message_clear() { last_message.clear(); }

std::string system_message(int errnum)
{
    char buf[256];
#ifdef __EMSCRIPTEN__
    // musl's strerror_r is the POSIX one: a status, the message in buf.
    return strerror_r(errnum, buf, sizeof buf) == 0 ? buf : "unknown error";
#else
    // GNU strerror_r returns the message, maybe not in buf.
    return strerror_r(errnum, buf, sizeof buf);
#endif
}

} // namespace vkc
