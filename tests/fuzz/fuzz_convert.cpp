// libFuzzer target over recognising and converting inputs; see
// scripts/fuzz.sh.
#include <cstdio>
#include <cstdlib>

#include "fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string wrong = fuzz::exercise(data, size);
    if (!wrong.empty()) {
        fprintf(stderr, "fuzz_convert: %s\n", wrong.c_str());
        abort();
    }
    return 0;
}
