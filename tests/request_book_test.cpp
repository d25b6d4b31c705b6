// The request book's own rules: request ids, the one request in flight,
// reachability, and the retry schedule of failed requests.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/request_book.h"

namespace vesk {
namespace {

TEST(RequestBook, IdsCountUpAndANewAskReplacesTheOneInFlight) {
    RequestBook book;
    EXPECT_EQ(book.next_id(), 1u);
    EXPECT_FALSE(book.in_flight());

    EXPECT_EQ(book.ask(RoutePurpose::reroute(RerouteReason::OffRoute), 2), 1u);
    ASSERT_TRUE(book.pending());
    EXPECT_EQ(book.pending()->leg, 2u);
    EXPECT_TRUE(book.awaits(1));

    // A traffic check replaces the reroute: only the newest id is awaited.
    EXPECT_EQ(book.ask(RoutePurpose::traffic_check(), 0, 812.5), 2u);
    EXPECT_EQ(book.next_id(), 3u);
    EXPECT_FALSE(book.awaits(1));
    EXPECT_TRUE(book.awaits(2));
    EXPECT_TRUE(book.in_flight(RoutePurpose::Kind::TrafficCheck));
    EXPECT_FALSE(book.in_flight(RoutePurpose::Kind::Reroute));
    EXPECT_EQ(book.pending()->left_s, 812.5);

    bool back_online = true;
    const PendingRequest answered = book.answered(back_online);
    EXPECT_EQ(answered.id, 2u);
    EXPECT_EQ(answered.purpose, RoutePurpose::traffic_check());
    EXPECT_EQ(answered.left_s, 812.5);
    EXPECT_FALSE(back_online);
    EXPECT_FALSE(book.in_flight());
    EXPECT_FALSE(book.awaits(2));

    // Forgotten requests and new sessions do not give ids out again.
    book.ask(RoutePurpose::match());
    book.forget();
    EXPECT_FALSE(book.in_flight());
    book.failed(RetryKind::Match, RerouteReason::OffRoute, 1000);
    book.reset();
    EXPECT_FALSE(book.in_flight());
    EXPECT_FALSE(book.retry().pending());
    EXPECT_TRUE(book.online());
    EXPECT_EQ(book.ask(RoutePurpose::start()), 4u);
}

TEST(RequestBook, GoingOfflineAndBackIsReportedOnce) {
    RequestBook book;
    EXPECT_TRUE(book.online());
    book.ask(RoutePurpose::reroute(RerouteReason::OffRoute));
    book.forget();
    EXPECT_TRUE(book.failed(RetryKind::Reroute, RerouteReason::OffRoute, 1000));  // was online
    EXPECT_FALSE(book.online());
    EXPECT_FALSE(book.failed(RetryKind::Reroute, RerouteReason::OffRoute, 2000));  // already offline
    EXPECT_FALSE(book.online());

    book.ask(RoutePurpose::reroute(RerouteReason::OffRoute));
    bool back_online = false;
    book.answered(back_online);
    EXPECT_TRUE(back_online);
    EXPECT_TRUE(book.online());
    EXPECT_FALSE(book.retry().pending());  // an answer ends the retry
    EXPECT_EQ(book.retry().state, RetryState::None);

    book.ask(RoutePurpose::traffic_check());
    book.answered(back_online);
    EXPECT_FALSE(back_online);
}

TEST(RequestBook, RetriesBackOffOnlyWhileTheOutageGoesOn) {
    // Each failure at `at`; the retry is due `delay` later. Attempts count up
    // while the services stay unreachable and start again after an answer.
    struct Step {
        bool answered_before;  // an answer came between the previous failure and this one
        std::int64_t at;
        std::int64_t delay;
        std::size_t attempts;
    };
    const Step steps[] = {
        {false, 10000, 5000, 0},  {false, 20000, 10000, 1}, {false, 30000, 20000, 2},
        {false, 40000, 40000, 3}, {false, 50000, 60000, 4}, {false, 60000, 60000, 5},
        {false, 70000, 60000, 6}, {true, 80000, 5000, 0},   {false, 90000, 10000, 1},
    };
    RequestBook book;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at);
        if (s.answered_before) {
            book.ask(RoutePurpose::reroute(RerouteReason::OffRoute));
            bool back_online = false;
            book.answered(back_online);
            ASSERT_TRUE(back_online);
        }
        book.failed(RetryKind::Reroute, RerouteReason::StopsChanged, s.at);
        const Retry& r = book.retry();
        EXPECT_EQ(r.state, RetryState::Scheduled);
        EXPECT_EQ(r.at, s.at + s.delay);
        EXPECT_EQ(r.attempts, s.attempts);
        EXPECT_FALSE(r.sent);
        EXPECT_EQ(r.kind, RetryKind::Reroute);
        EXPECT_EQ(r.reason, RerouteReason::StopsChanged);
        EXPECT_FALSE(book.retry_due(s.at + s.delay - 1));
        EXPECT_TRUE(book.retry_due(s.at + s.delay));
        // The retry goes out; its failure is the next step.
        book.retry_sent();
        EXPECT_FALSE(book.retry_due(s.at + s.delay));
    }
}

TEST(RequestBook, AFailureWithoutATimeWaitsToBeScheduled) {
    RequestBook book;
    book.ask(RoutePurpose::traffic_check(), 0, 200.0);
    book.forget();
    EXPECT_TRUE(book.failed(RetryKind::TrafficCheck, RerouteReason::OffRoute, std::nullopt));
    EXPECT_EQ(book.retry().state, RetryState::Waiting);
    EXPECT_EQ(book.retry().kind, RetryKind::TrafficCheck);
    EXPECT_FALSE(book.retry_due(1000000));

    book.schedule(std::nullopt);  // still no time
    EXPECT_EQ(book.retry().state, RetryState::Waiting);
    book.schedule(42000);
    EXPECT_EQ(book.retry().state, RetryState::Scheduled);
    EXPECT_EQ(book.retry().at, 47000);
    // Once scheduled, later times do not move it.
    book.schedule(50000);
    EXPECT_EQ(book.retry().at, 47000);
    EXPECT_TRUE(book.retry_due(47000));
}

TEST(RequestBook, ARetryIsDueOnlyWhenScheduledUnsentDueAndNothingInFlight) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> failed_at;  // none: the failure came before any time
        bool sent;
        bool asked_since;  // another request is in flight
        std::int64_t t;
        bool due;
    };
    const Case cases[] = {
        {"no retry at all", std::nullopt, false, false, 1000000, false},
        {"waiting for a time", std::nullopt, false, false, 1000000, false},
        {"before its time", 1000, false, false, 5999, false},
        {"at its time", 1000, false, false, 6000, true},
        {"long after", 1000, false, false, 600000, true},
        {"already sent", 1000, true, false, 6000, false},
        {"a request in flight", 1000, false, true, 6000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RequestBook book;
        if (std::string_view(c.name) != "no retry at all") {
            book.failed(RetryKind::Reroute, RerouteReason::OffRoute, c.failed_at);
            if (c.sent) book.retry_sent();
            if (c.asked_since) book.ask(RoutePurpose::reroute(RerouteReason::OffRoute));
        }
        EXPECT_EQ(book.retry_due(c.t), c.due);
    }
}

TEST(RequestBook, OffTheRouteWhileOfflineTheRetryBecomesThatReroute) {
    RequestBook book;
    book.failed(RetryKind::TrafficCheck, RerouteReason::OffRoute, 1000);
    book.retry_as_reroute(RerouteReason::OffRoute);
    EXPECT_EQ(book.retry().kind, RetryKind::Reroute);
    EXPECT_EQ(book.retry().reason, RerouteReason::OffRoute);
    // The schedule is kept.
    EXPECT_EQ(book.retry().at, 6000);
    EXPECT_EQ(book.retry().state, RetryState::Scheduled);
}

TEST(RequestBook, ARequestIsOverdueOnceItsTimeoutPassedSinceItWasAsked) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> asked_at;
        std::int64_t timeout_ms;
        std::vector<std::pair<std::int64_t, bool>> checks;  // (now, overdue)
    };
    const Case cases[] = {
        {"asked at a known time", 1000, 30000, {{30999, false}, {31000, true}, {90000, true}}},
        // Asked by a call without a time: the first time seen starts the count.
        {"asked without a time", std::nullopt, 30000, {{50000, false}, {79999, false}, {80000, true}}},
        {"no timeout", 1000, 0, {{1000000, false}}},
        {"a negative timeout is none either", 1000, -1, {{1000000, false}}},
        // Saturating: a time far in the past does not wrap round to overdue.
        {"asked at the earliest time", INT64_MIN, 30000, {{INT64_MAX, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RequestBook book;
        const std::uint64_t id = book.ask(RoutePurpose::start(), 0, 0.0, c.asked_at);
        for (const auto& [now, overdue] : c.checks)
            EXPECT_EQ(book.overdue(now, c.timeout_ms), overdue ? std::optional<std::uint64_t>(id) : std::nullopt)
                << now;
    }
    // Nothing in flight, nothing overdue; a newer request counts from its own time.
    RequestBook book;
    EXPECT_FALSE(book.overdue(100000, 1));
    book.ask(RoutePurpose::traffic_check(), 0, 0.0, 1000);
    const std::uint64_t newer = book.ask(RoutePurpose::reroute(RerouteReason::OffRoute), 0, 0.0, 20000);
    EXPECT_FALSE(book.overdue(40000, 30000));
    EXPECT_EQ(book.overdue(50000, 30000), newer);
}

}  // namespace
}  // namespace vesk
