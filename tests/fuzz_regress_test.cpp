// Replays the fuzz inputs kept in the repository (the seed corpora, the kept
// share of the grown corpora and every input that once found a fault) through the fuzz targets' own checks, so the
// normal suite guards against each old fault coming back.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../fuzz/targets.h"

namespace {

namespace fs = std::filesystem;

using Target = std::string (*)(const std::uint8_t*, std::size_t);

struct Case {
    const char* name;
    Target target;
};

const Case kTargets[] = {
    {"records", vesk::fuzz::records_target},
    {"route", vesk::fuzz::route_target},
    {"match", vesk::fuzz::match_target},
    {"session", vesk::fuzz::session_target},
};

std::vector<fs::path> inputs(const fs::path& dir) {
    std::vector<fs::path> out;
    if (!fs::is_directory(dir)) return out;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') out.push_back(entry.path());
    return out;
}

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void replay(const Case& c, const fs::path& dir, bool need_some) {
    const std::vector<fs::path> files = inputs(dir);
    if (need_some) {
        EXPECT_FALSE(files.empty()) << "no inputs in " << dir;
    }
    for (const fs::path& file : files) {
        const std::string data = contents(file);
        const std::string fault = c.target(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
        EXPECT_EQ(fault, "") << c.name << " input " << file;
    }
}

class FuzzInputs : public testing::TestWithParam<Case> {};

TEST_P(FuzzInputs, KeptFaultsStayFixed) {
    replay(GetParam(), fs::path(VESK_SOURCE_DIR) / "fuzz" / "regressions" / GetParam().name, false);
}

TEST_P(FuzzInputs, SeedsPassEveryCheck) {
    replay(GetParam(), fs::path(VESK_SOURCE_DIR) / "fuzz" / "seeds" / GetParam().name, true);
}

TEST_P(FuzzInputs, KeptCorpusPassesEveryCheck) {
    replay(GetParam(), fs::path(VESK_SOURCE_DIR) / "fuzz" / "corpus" / GetParam().name, false);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzInputs, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
