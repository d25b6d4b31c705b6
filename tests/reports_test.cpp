// Reports on their own: the pace of "report" events and what a report says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/reports.h"
#include "json/writer.h"
#include "wire/bodies.h"

namespace vesk {
namespace {

TEST(ReportsTest, DueOnAChangeOrAtThePaceOnlyWhileOn) {
    Reports r;
    EXPECT_FALSE(r.due(0, 30000));  // off until a trip's route turns them on
    r.begin(true);
    EXPECT_TRUE(r.due(0, 30000));  // the first one at once
    r.sent(0);
    EXPECT_FALSE(r.due(29999, 30000));
    r.stops_changed();
    EXPECT_TRUE(r.due(1000, 30000));  // a change does not wait for the pace
    r.sent(1000);
    EXPECT_FALSE(r.due(30999, 30000));
    EXPECT_TRUE(r.due(31000, 30000));

    r.silence();
    EXPECT_FALSE(r.due(90000, 30000));
    r.begin(true);
    r.stops_changed();
    r.switch_off();  // switching off forgets the change
    r.begin(true);
    EXPECT_FALSE(r.due(30999, 30000));
    EXPECT_TRUE(r.due(31000, 30000));
}

TEST(ReportsTest, TheServicesWordOnSharingOutranksTheHostsUntilTheSessionEnds) {
    Reports r;
    EXPECT_TRUE(r.sharing(true));
    EXPECT_FALSE(r.sharing(false));
    r.service_shares(false);
    EXPECT_FALSE(r.sharing(true));
    r.service_shares(true);
    EXPECT_TRUE(r.sharing(false));
    r.begin(true);
    r.reset();
    EXPECT_FALSE(r.share_override());
    EXPECT_FALSE(r.on());
}

NavLeg leg_of(double length_m, double time_s) {
    return NavLeg::make({LngLat{0.0, 0.0}, LngLat{length_m / 111195.0, 0.0}}, {}, length_m, time_s);
}

NavStop stop(const std::string& id, std::int64_t number) {
    NavStop s;
    s.id = id;
    s.stop_number = number;
    s.order_ids = {number * 10};
    return s;
}

// The report as its event's body, or "nothing".
std::string text(const std::optional<Report>& report) {
    if (!report) return "nothing";
    json::Writer w;
    write_json(w, *report);
    return w.take();
}

TEST(ReportBodyTest, StopsAheadNotFinishedWithTimesFromProgressOrFromTheLegsStart) {
    NavRoute route;
    route.legs = {leg_of(1000, 100), leg_of(2000, 200), leg_of(3000, 300)};
    StopBook book;
    book.begin({stop("a", 1), stop("b", 2), stop("c", 3)});

    // No progress on the leg yet: as if at its start.
    EXPECT_EQ(text(make_report(route, book, nullptr, 5000)),
              R"({"estimated":false,"run_left_m":6000,"run_left_s":600,"stops":[)"
              R"({"drive_s":100,"order_ids":[10],"state":"pending","stop_number":1},)"
              R"({"drive_s":300,"order_ids":[20],"state":"pending","stop_number":2},)"
              R"({"drive_s":600,"order_ids":[30],"state":"pending","stop_number":3}],"time_ms":5000,"traffic":null})");

    // With progress: its times, rounded halves away from zero; a finished stop is left out.
    NavProgress p;
    p.run_left_m = 5499.5;
    p.run_left_s = 549.5;
    p.estimated = true;
    p.stop_etas_s = {49.5, 249.4, 549.5};
    book.set_state("b", StopState::Skipped);
    book.set_state("c", StopState::Approaching);
    EXPECT_EQ(text(make_report(route, book, &p, 6000)),
              R"({"estimated":true,"run_left_m":5500,"run_left_s":550,"stops":[)"
              R"({"drive_s":50,"order_ids":[10],"state":"pending","stop_number":1},)"
              R"({"drive_s":550,"order_ids":[30],"state":"approaching","stop_number":3}],"time_ms":6000,"traffic":null})");

    // Nothing left to report.
    book.set_state("a", StopState::Done);
    book.set_state("c", StopState::Done);
    EXPECT_EQ(text(make_report(route, book, &p, 7000)), "nothing");
}

}  // namespace
}  // namespace vesk
