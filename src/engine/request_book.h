// The conversation with the routing and map-matching services: the one
// request in flight, the retry of a failed one, whether the services are
// reachable, and the ids requests are numbered with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/events.h"
#include "core/saved_state.h"
#include "core/time.h"

namespace vesk {

// The one request in flight, with what its answer is judged against.
struct PendingRequest {
    RoutePurpose purpose;
    std::uint64_t id = 0;
    std::size_t leg = 0;  // a reroute: the leg being driven when it was asked
    double left_s = 0.0;  // a traffic check: the time left on the route when it was asked
    // The host's time when it was asked; a request asked by a call that
    // carries no time (a start, a change of the trip) gets the next fix's or tick's.
    std::optional<std::int64_t> asked_at;
};

enum class RetryState : std::uint8_t { None, Waiting, Scheduled };

// What a retry asks for again.
enum class RetryKind : std::uint8_t { Reroute, TrafficCheck, Match };

// A failed request waiting to be sent again by a tick.
struct Retry {
    RetryState state = RetryState::None;
    std::int64_t at = 0;  // when scheduled
    std::size_t attempts = 0;
    bool sent = false;
    RetryKind kind = RetryKind::Reroute;
    RerouteReason reason = RerouteReason::OffRoute;  // of a reroute

    bool pending() const { return state != RetryState::None; }
    // Delay before attempt `attempts` + 1: 5, 10, 20, 40, then 60 s.
    static std::int64_t delay_ms(std::size_t attempts);
};

class RequestBook {
public:
    // Numbers a new request and puts it in flight in place of any other.
    std::uint64_t ask(RoutePurpose purpose, std::size_t leg = 0, double left_s = 0.0,
                      std::optional<std::int64_t> asked_at = std::nullopt);
    const std::optional<PendingRequest>& pending() const { return pending_; }
    bool in_flight() const { return pending_.has_value(); }
    bool in_flight(RoutePurpose::Kind kind) const { return pending_ && pending_->purpose.kind == kind; }
    // Whether `id` is the request in flight.
    bool awaits(std::uint64_t id) const { return pending_ && pending_->id == id; }
    // The request in flight is answered: taken out, and any retry is over.
    // Returns true when the services were unreachable until now.
    PendingRequest answered(bool& back_online);
    // The id of the request in flight once `timeout_ms` (above 0) have passed
    // since it was asked, by the host's time `now` of a fix or tick. A request
    // asked without a time starts counting at this `now`.
    std::optional<std::uint64_t> overdue(std::int64_t now, std::int64_t timeout_ms);
    // The request in flight is dropped without an answer.
    void forget() { pending_.reset(); }

    // A request failed: the services count as unreachable and the request is
    // asked again later (at once scheduled when the time is known). Returns
    // true when they were reachable until now.
    bool failed(RetryKind kind, RerouteReason reason, std::optional<std::int64_t> now);
    // A retry waiting for a time gets one (fixes and ticks bring it).
    void schedule(std::optional<std::int64_t> now);
    // The retry due at `t`, when nothing is in flight.
    bool retry_due(std::int64_t t) const;
    // A retry that is asked again.
    void retry_sent();
    // Off the route while offline: the retry becomes that reroute.
    void retry_as_reroute(RerouteReason reason);
    const Retry& retry() const { return retry_; }

    bool online() const { return online_; }
    std::uint64_t next_id() const { return next_id_; }
    // A new session: nothing in flight, no retry, services reachable; the ids go on.
    void reset();

    SavedRequests saved() const;
    static RequestBook restored(const SavedRequests& saved);

private:
    std::optional<PendingRequest> pending_;
    Retry retry_;
    bool online_ = true;
    std::uint64_t next_id_ = 1;
};

}  // namespace vesk
