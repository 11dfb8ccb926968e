// vellumkit-convert --thumbnail SIZE INPUT OUTPUT, as thumbnail services run it.
#ifndef VELLUMKIT_CLI_THUMBNAIL_COMMAND_H
#define VELLUMKIT_CLI_THUMBNAIL_COMMAND_H

#include <string>

namespace vkc {

// The whole command: reads INPUT, writes OUTPUT as a PNG. Returns the exit
// status: 0 written, 1 no screen in INPUT or OUTPUT not written, 2 bad
// SIZE. Nothing is written unless the thumbnail is complete.
int run_thumbnail(const std::string &size, const std::string &input, const std::string &output);

} // namespace vkc

#endif
