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

TEST(StopBook, LongListsKeepTheOrderOfStopsAndIds) {
    // Enough stops that the book's lookups run ahead of the one answered;
    // ids repeat, and the ids finished come in an order of their own.
    std::vector<std::string> trip;
    for (int i = 0; i < 300; ++i) trip.push_back("s" + std::to_string(i % 200));  // s0..s99 twice
    StopBook book;
    book.begin(stops(trip));
    book.set_state("s0", StopState::Awaiting);
    book.set_state("s150", StopState::Done);
    std::vector<std::string> finish = {"nowhere"};
    for (int i = 199; i >= 0; i -= 3) finish.push_back("s" + std::to_string(i));
    finish.push_back("s0");
    const FinishedStops out = book.finish(finish, StopState::Done);
    EXPECT_TRUE(out.advanced);
    EXPECT_TRUE(out.removed);

    // s0 was served: behind the vehicle. Each other id named finishes its
    // first stop ahead, to the passed stops in the order named; s150 was done.
    std::string behind, ahead, passed;
    std::vector<bool> named(200, false);
    for (std::size_t k = 1; k + 1 < finish.size(); ++k) named[std::stoul(finish[k].substr(1))] = true;
    std::vector<bool> taken(200, false);
    for (std::size_t i = 0; i < trip.size(); ++i) {
        const int n = std::stoi(trip[i].substr(1));
        if (n == 0 && !taken[0]) {
            taken[0] = true;
            continue;
        }
        if (named[n] && !taken[n] && n != 150) {
            taken[n] = true;
            continue;
        }
        ahead += trip[i];
    }
    for (std::size_t k = 1; k + 1 < finish.size(); ++k)
        if (finish[k] != "s0" && finish[k] != "s150") passed += finish[k];
    EXPECT_EQ(book.current_leg(), 1u);
    EXPECT_EQ(book.stops()[0].id, "s0");
    EXPECT_EQ(ids(std::vector<NavStop>(book.stops().begin() + 1, book.stops().end())), ahead);
    EXPECT_EQ(ids(book.passed()), passed);

    // A new list of the stops ahead: every second stop left out is skipped,
    // the finished ones it names are back, and the passed ones it brings back leave the passed stops.
    std::vector<std::string> list;
    for (int i = 0; i < 200; i += 2) list.push_back("s" + std::to_string(i));
    EXPECT_TRUE(book.replace_ahead(stops(list)));
    EXPECT_EQ(ids(book.stops()), ids(stops(list)));  // s0, behind the vehicle, is named again
    EXPECT_EQ(book.current_leg(), 0u);
    for (int i = 0; i < 200; ++i) {
        const std::string id = "s" + std::to_string(i);
        const bool listed = i % 2 == 0;
        const StopState was = i == 150 || (named[i] && i != 0) || i == 0 ? StopState::Done : StopState::Pending;
        const StopState expected = listed ? StopState::Pending : was == StopState::Done ? StopState::Done
                                                                                        : StopState::Skipped;
        EXPECT_EQ(book.state(id), expected) << id;
    }
    for (const NavStop& s : book.passed()) EXPECT_NE(std::stoi(s.id.substr(1)) % 2, 0) << s.id;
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
