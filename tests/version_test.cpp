// The version is written once, in CMakeLists.txt; the header's numbers and
// text, the library's answer and the changelog follow it.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "vesk.h"

namespace {

std::string read_source(const char* name) {
    std::ifstream in(std::string(VESK_SOURCE_DIR) + "/" + name, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST(Version, HeaderNumbersTextAndLibraryAgree) {
    const std::string parts = std::to_string(VESK_VERSION_MAJOR) + "." + std::to_string(VESK_VERSION_MINOR) + "." +
                              std::to_string(VESK_VERSION_PATCH);
    EXPECT_EQ(parts, VESK_VERSION);
    EXPECT_STREQ(vesk_version(), VESK_VERSION);
}

TEST(Version, IsTheProjectVersionOfTheBuild) {
    const std::string cmake = read_source("CMakeLists.txt");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(cmake, m, std::regex(R"(project\(vesk VERSION ([0-9]+\.[0-9]+\.[0-9]+))")));
    EXPECT_EQ(m[1].str(), VESK_VERSION) << "configure the build again after changing the version";
}

// Files that cannot include the header write the version out; they follow it.
TEST(Version, WrittenOutCopiesFollowIt) {
    struct Copy {
        const char* file;
        const char* pattern;  // the version is its first group
    };
    const Copy copies[] = {
        {"bindings/python/pyproject.toml", R"re(\nversion = "([^"]*)")re"},
        {"bindings/python/src/vesk/__init__.py", R"re(\n__version__ = "([^"]*)")re"},
    };
    for (const Copy& c : copies) {
        const std::string text = read_source(c.file);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(text, m, std::regex(c.pattern))) << c.file << " names no version";
        EXPECT_EQ(m[1].str(), VESK_VERSION) << c.file;
    }
}

// A version that is released has its entry; work since then is under Unreleased.
TEST(Version, ChangelogHasAnEntryForIt) {
    const std::string log = read_source("CHANGELOG.md");
    ASSERT_FALSE(log.empty());
    const std::string version = VESK_VERSION;
    const std::regex entry("\n## \\[" + std::regex_replace(version, std::regex(R"(\.)"), R"(\.)") + "\\] - [0-9]{4}-[0-9]{2}-[0-9]{2}\n");
    EXPECT_TRUE(std::regex_search(log, entry)) << "CHANGELOG.md has no '## [" << version << "] - DATE' entry";
    const std::size_t unreleased = log.find("\n## [Unreleased]\n");
    if (unreleased != std::string::npos) {
        EXPECT_LT(unreleased, log.find("\n## [" + version + "]")) << "Unreleased comes first";
    }
}

}  // namespace
