// The parser against a public suite of accepted (y_), rejected (n_) and
// implementation-defined (i_) JSON texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/json_suite.h"
#include "json/parse.h"
#include "json/utf8.h"
#include "json/writer.h"

namespace {

namespace fs = std::filesystem;
using vesk::json::parse;

// Reads in binary, so the suite's bytes, including invalid UTF-8 and stray carriage returns, reach
// the parser unchanged.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A missing directory gives no files; sorting keeps the order of runs and failure messages the
// same.
std::vector<fs::path> suite_files() {
    std::vector<fs::path> files;
    const fs::path dir = vesk::test::json_suite_dir();
    if (!fs::is_directory(dir)) return files;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.is_regular_file()) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(JsonConformance, AcceptsValidRejectsInvalidNeverCrashes) {
    VESK_NEED_JSON_SUITE();
    const std::vector<fs::path> files = suite_files();
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(files.empty());
    int accepted = 0;
    int rejected = 0;
    for (const fs::path& p : files) {
        const std::string name = p.filename().string();
        const std::string text = read_file(p);
        const auto r = parse(text);
        // rfind at position 0 tests the name prefix: y_ texts must be accepted.
        if (name.rfind("y_", 0) == 0) {
            EXPECT_TRUE(r.value.has_value()) << name << ": " << r.error;
            if (r.value) {
                // What we accept we can write and read back to the same value.
                const auto again = parse(vesk::json::to_string(*r.value));
                ASSERT_TRUE(again.value.has_value()) << name;
                EXPECT_EQ(*again.value, *r.value) << name;
            }
            ++accepted;
        } else if (name.rfind("n_", 0) == 0) {
            EXPECT_FALSE(r.value.has_value()) << name;
            // A rejection must say where it stopped, so every n_ error has to carry " at line ".
            EXPECT_NE(r.error.find(" at line "), std::string::npos) << name << ": " << r.error;
            ++rejected;
        } else {
            // For i_ texts either outcome is allowed, but a rejection must come with an error
            // message.
            EXPECT_TRUE(r.value.has_value() || !r.error.empty()) << name;
        }
    }
    // Both counts above zero guard against a suite that holds only one kind of text.
    EXPECT_GT(accepted, 0);
    EXPECT_GT(rejected, 0);
}

TEST(JsonConformance, ValidUtf8MatchesTheSuitesUtf8Cases) {
    // Spot checks of the UTF-8 validator on the suite's encoding cases.
    struct Case {
        const char* file;
        bool valid;
    };
    // Each case names a suite file and whether valid_utf8 should accept its bytes as a whole.
    const Case cases[] = {
        {"y_string_utf8.json", true},
        {"i_string_UTF-8_invalid_sequence.json", false},
        {"i_string_overlong_sequence_2_bytes.json", false},
        {"i_string_UTF8_surrogate_U+D800.json", false},
        {"i_string_not_in_unicode_range.json", false},
        {"i_string_truncated-utf-8.json", false},
    };
    VESK_NEED_JSON_SUITE();
    const fs::path dir = vesk::test::json_suite_dir();
    for (const Case& c : cases) {
        const fs::path p = dir / c.file;
        // Files absent from this copy of the suite are skipped rather than failed.
        if (!fs::exists(p)) continue;
        EXPECT_EQ(vesk::json::valid_utf8(read_file(p)), c.valid) << c.file;
    }
}

}  // namespace
