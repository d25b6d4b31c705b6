// The stop book's id map: every id found again after the table grew, in any
// order of lookup, with lists long enough that lookups run ahead of the one answered.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/id_map.h"

namespace vesk {
namespace {

std::vector<std::string> numbered(std::size_t n, const std::string& prefix) {
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < n; ++i) ids.push_back(prefix + std::to_string(i));
    return ids;
}

TEST(IdMap, EveryIdIsFoundAgainWhateverTheOrderAndTheGrowth) {
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{9}, std::size_t{1000}}) {
        SCOPED_TRACE(n);
        const std::vector<std::string> ids = numbered(n, "s");
        IdMap<std::string, std::size_t> map;  // no room reserved: the table grows while filled
        map.emplace_each(n, [&](std::size_t k) -> const std::string& { return ids[k]; },
                         [&](std::size_t k, std::size_t entry) { map.value(entry) = k; });
        ASSERT_EQ(map.size(), n);

        // Looked up backwards, between ids that are not there.
        std::vector<std::string> asked;
        for (std::size_t k = n; k > 0; --k) {
            asked.push_back(ids[k - 1]);
            asked.push_back("x" + ids[k - 1]);
        }
        std::vector<std::size_t> got(asked.size(), 12345);
        map.find_each(asked.size(), [&](std::size_t k) -> const std::string& { return asked[k]; },
                      [&](std::size_t k, std::size_t entry) {
                          got[k] = entry == map.npos ? map.npos : map.value(entry);
                      });
        for (std::size_t k = 0; k < asked.size(); k += 2) {
            EXPECT_EQ(got[k], n - 1 - k / 2) << asked[k];
            EXPECT_EQ(got[k + 1], map.npos) << asked[k + 1];
        }

        // Adding an id again finds its entry; a cleared map finds nothing and fills again.
        if (n > 0) {
            const auto again = map.emplace(ids[n / 2]);
            EXPECT_FALSE(again.second);
            EXPECT_EQ(map.value(again.first), n / 2);
        }
        map.clear();
        EXPECT_TRUE(map.empty());
        for (const std::string& id : ids) EXPECT_FALSE(map.contains(id));
        EXPECT_TRUE(map.emplace("s0", 7).second);
        EXPECT_EQ(*map.find("s0"), 7u);
    }
}

TEST(IdMap, BorrowedKeysAndEmptyOrLongIds) {
    const std::vector<std::string> ids = {"", "a", std::string(100, 'z'), std::string("nul\0in", 6), "a "};
    IdMap<std::string_view, int> map;
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_TRUE(map.emplace(ids[i], static_cast<int>(i)).second);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ASSERT_NE(map.find(ids[i]), nullptr) << i;
        EXPECT_EQ(*map.find(ids[i]), static_cast<int>(i));
    }
    EXPECT_FALSE(map.contains(std::string_view("nul", 3)));
    EXPECT_FALSE(map.contains(std::string(99, 'z')));
}

}  // namespace
}  // namespace vesk
