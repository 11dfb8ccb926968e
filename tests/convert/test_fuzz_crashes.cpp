// The inputs the fuzz target (scripts/fuzz.sh) once crashed or hung on,
// kept in tests/fuzz/crashes/ and replayed through the same steps: each
// must now be read or refused with a reason, and what is read must write
// out and read back the same.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../fuzz/fuzz_body.h"

TEST(FuzzCrashes, EveryKeptInputNowPasses)
{
    const std::string dir = VELLUMKIT_SOURCE_DIR "/tests/fuzz/crashes/";
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(d);
    }
    ASSERT_FALSE(names.empty()) << "no inputs in " << dir;
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        std::ifstream f(dir + name, std::ios::binary);
        const std::vector<unsigned char> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        EXPECT_EQ(fuzz::exercise(data.data(), data.size()), "") << name;
    }
}
