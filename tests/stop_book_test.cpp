// The stop book's own rules: every stop stays in exactly one list (ahead,
// behind the vehicle, or taken off the trip) whatever finishes, replaces or
// reopens it, and the current leg follows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/stop_book.h"

namespace vesk {
namespace {

NavStop stop(const std::string& id, double lng = 0.0) {
    NavStop s;
    s.id = id;
    s.at = LngLat{lng, 0.0};
    return s;
}

std::vector<NavStop> stops(const std::vector<std::string>& ids) {
    std::vector<NavStop> out;
    for (std::size_t i = 0; i < ids.size(); ++i) out.push_back(stop(ids[i], 0.001 * static_cast<double>(i)));
    return out;
}

std::string ids(const std::vector<NavStop>& list) {
    std::string out;
    for (const NavStop& s : list) out += s.id;
    return out;
}

TEST(StopBook, FinishingMovesServedStopsBehindAndUnreachedOnesOff) {
    struct Case {
        const char* name;
        std::vector<std::string> awaiting;  // stops being served when the ids finish
        std::vector<std::string> finish;
        std::string trip;  // the stops in trip order afterwards
        std::string passed;
        std::size_t leg;
        bool advanced;
        bool removed;
    };
    const Case cases[] = {
        {"served stop goes behind", {"a"}, {"a"}, "abcd", "", 1, true, false},
        {"unreached stop goes off", {}, {"c"}, "abd", "c", 0, false, true},
        {"both at once, order kept", {"a", "b"}, {"b", "d"}, "bac", "d", 1, true, true},
        {"unknown and repeated ids change nothing more", {"a"}, {"x", "a", "a"}, "abcd", "", 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StopBook book;
        book.begin(stops({"a", "b", "c", "d"}));
        for (const std::string& id : c.awaiting) book.set_state(id, StopState::Awaiting);
        const FinishedStops out = book.finish(c.finish, StopState::Done);
        EXPECT_EQ(ids(book.stops()), c.trip);
        EXPECT_EQ(ids(book.passed()), c.passed);
        EXPECT_EQ(book.current_leg(), c.leg);
        EXPECT_EQ(out.advanced, c.advanced);
        EXPECT_EQ(out.removed, c.removed);
        for (const std::string& id : c.finish) {
            if (id != "x") {
                EXPECT_EQ(book.state(id), StopState::Done) << id;
            }
        }
    }
}

TEST(StopBook, ReplacingTheStopsAheadSkipsTheLeftOutAndBringsFinishedOnesBack) {
    StopBook book;
    book.begin(stops({"a", "b", "c"}));
    book.set_state("a", StopState::Awaiting);
    book.finish({"a"}, StopState::Done);  // a behind the vehicle
    ASSERT_EQ(book.current_leg(), 1u);

    // c is left out: skipped and taken off; the finished a comes back ahead.
    EXPECT_TRUE(book.replace_ahead(stops({"b", "a"})));
    EXPECT_EQ(ids(book.stops()), "ba");
    EXPECT_EQ(book.current_leg(), 0u);
    EXPECT_EQ(ids(book.passed()), "c");
    EXPECT_EQ(book.state("c"), StopState::Skipped);
    EXPECT_EQ(book.state("a"), StopState::Pending);

    // Leaving out only a finished stop skips nothing.
    book.finish({"a"}, StopState::Done);
    EXPECT_FALSE(book.replace_ahead(stops({"b"})));
    EXPECT_EQ(book.state("a"), StopState::Done);
    EXPECT_EQ(book.find_state("a"), StopState::Done);
    EXPECT_EQ(book.find_state("zz"), std::nullopt);
}

TEST(StopBook, ReopeningPutsTheStopBackAsTheCurrentLeg) {
    // Behind the vehicle: the stop moves to just behind the current leg and
    // becomes it; the vehicle stands at the last stop reached.
    StopBook behind;
    behind.begin(stops({"a", "b", "c"}));
    behind.set_state("a", StopState::Awaiting);
    behind.finish({"a"}, StopState::Done);
    behind.set_state("b", StopState::Awaiting);
    behind.finish({"b"}, StopState::Done);
    ASSERT_EQ(behind.current_leg(), 2u);
    ASSERT_NE(behind.reopenable("a"), nullptr);
    const std::optional<LngLat> vehicle = behind.reopen("a", StopState::Awaiting);
    ASSERT_TRUE(vehicle);
    EXPECT_EQ(vehicle->lng, 0.001);  // b's place
    EXPECT_EQ(ids(behind.stops()), "bac");
    EXPECT_EQ(behind.current().id, "a");
    EXPECT_EQ(behind.state("a"), StopState::Awaiting);

    // Taken off the trip: back ahead of the vehicle, no place to report.
    StopBook off;
    off.begin(stops({"a", "b", "c"}));
    off.finish({"b"}, StopState::Skipped);
    ASSERT_EQ(ids(off.passed()), "b");
    EXPECT_FALSE(off.reopen("b", StopState::Pending));
    EXPECT_EQ(ids(off.stops()), "bac");
    EXPECT_TRUE(off.passed().empty());
    EXPECT_EQ(off.current_leg(), 0u);

    EXPECT_EQ(off.reopenable("nowhere"), nullptr);
}

TEST(StopBook, ANewRouteLeavesTheStopsBehindAndSharesWhatOnlyOneSideCarries) {
    StopBook book;
    book.begin(stops({"a", "b", "c"}));
    book.mark_approached("b");
    book.advance();
    std::vector<NavStop> route_stops = stops({"b", "c"});
    route_stops[0].extra.emplace("door", json::Value("north"));
    route_stops[1].approach = json::Value(json::Object{});
    book.take_route(route_stops, 2, 1);
    EXPECT_EQ(ids(book.stops()), "bc");
    EXPECT_EQ(ids(book.passed()), "a");
    EXPECT_EQ(book.current_leg(), 0u);
    EXPECT_FALSE(book.approached("b"));
    EXPECT_TRUE(book.stops()[0].extra.empty());  // extra members go from the book to the route only
    EXPECT_TRUE(book.stops()[1].approach);         // an approach is shared both ways

    // A trip without stops takes the route's, one per leg.
    StopBook empty;
    std::vector<NavStop> offered = stops({"x", "y"});
    empty.take_route(offered, 2, 0);
    EXPECT_EQ(ids(empty.stops()), "xy");
}

}  // namespace
}  // namespace vesk
