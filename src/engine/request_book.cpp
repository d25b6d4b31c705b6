/*
 * Holds the single request in flight, the retry of a failed one, and whether the services answer.
 * ask replaces any pending request with a newly numbered one; overdue times it out, and answered
 * takes it out and clears the retry. failed marks the services unreachable and leaves a retry that
 * is scheduled at once or, lacking a time, later by schedule; retry_due then fires only while
 * nothing is in flight. saved and restored carry every field, next_id included.
 */
#include "engine/request_book.h"

#include <algorithm>

namespace vesk {

std::int64_t Retry::delay_ms(std::size_t attempts) {
    static constexpr std::int64_t delays[] = {5000, 10000, 20000, 40000, 60000};
    // Attempts past 4 clamp to the last delay: attempts 7 gives 60000 ms.
    return delays[std::min<std::size_t>(attempts, 4)];
}

std::uint64_t RequestBook::ask(RoutePurpose purpose, std::size_t leg, double left_s,
                               std::optional<std::int64_t> asked_at) {
    const std::uint64_t id = next_id_++;
    pending_ = PendingRequest{purpose, id, leg, left_s, asked_at};
    return id;
}

std::optional<std::uint64_t> RequestBook::overdue(std::int64_t now, std::int64_t timeout_ms) {
    if (!pending_ || timeout_ms <= 0) return std::nullopt;
    // A request asked without a time starts its clock here and cannot be overdue on this call.
    if (!pending_->asked_at) {
        pending_->asked_at = now;
        return std::nullopt;
    }
    if (!ms::passed(now, *pending_->asked_at, timeout_ms)) return std::nullopt;
    return pending_->id;
}

PendingRequest RequestBook::answered(bool& back_online) {
    // Callers must have a request in flight, as pending_ is read without a check.
    const PendingRequest request = *pending_;
    pending_.reset();
    retry_ = Retry{};
    back_online = !online_;
    online_ = true;
    return request;
}

bool RequestBook::failed(RetryKind kind, RerouteReason reason, std::optional<std::int64_t> now) {
    const bool was_online = online_;
    online_ = false;
    // Attempts count up only while the same outage goes on.
    retry_.attempts = (was_online || !retry_.pending()) ? 0 : retry_.attempts + 1;
    // The first failure after being online gets attempts 0 and a retry 5 s later; a second one
    // while that retry is pending gets attempts 1 and 10 s.
    if (now) {
        retry_.state = RetryState::Scheduled;
        retry_.at = ms::add(*now, Retry::delay_ms(retry_.attempts));
    } else {
        retry_.state = RetryState::Waiting;
    }
    retry_.sent = false;
    retry_.kind = kind;
    retry_.reason = reason;
    return was_online;
}

void RequestBook::schedule(std::optional<std::int64_t> now) {
    if (retry_.state == RetryState::Waiting && !retry_.sent && now) {
        retry_.state = RetryState::Scheduled;
        retry_.at = ms::add(*now, Retry::delay_ms(retry_.attempts));
    }
}

bool RequestBook::retry_due(std::int64_t t) const {
    // A retry waits while any request is in flight.
    return retry_.state == RetryState::Scheduled && !retry_.sent && t >= retry_.at && !pending_;
}

void RequestBook::retry_sent() {
    if (retry_.pending()) retry_.sent = true;
}

void RequestBook::retry_as_reroute(RerouteReason reason) {
    retry_.kind = RetryKind::Reroute;
    retry_.reason = reason;
}

void RequestBook::reset() {
    pending_.reset();
    retry_ = Retry{};
    online_ = true;
}


SavedRequests RequestBook::saved() const {
    SavedRequests out;
    if (pending_) out.pending = SavedRequests::Pending{pending_->purpose, pending_->id, pending_->leg, pending_->left_s, pending_->asked_at};
    out.retry = SavedRequests::Retry{static_cast<SavedRequests::RetryState>(retry_.state), retry_.at, retry_.attempts,
                                     retry_.sent, static_cast<SavedRequests::RetryKind>(retry_.kind), retry_.reason};
    out.online = online_;
    out.next_id = next_id_;
    return out;
}

RequestBook RequestBook::restored(const SavedRequests& saved) {
    RequestBook book;
    if (const auto& p = saved.pending) book.pending_ = PendingRequest{p->purpose, p->id, p->leg, p->left_s, p->asked_at};
    const SavedRequests::Retry& r = saved.retry;
    book.retry_ = Retry{static_cast<RetryState>(r.state), r.at, r.attempts, r.sent, static_cast<RetryKind>(r.kind), r.reason};
    book.online_ = saved.online;
    // Restoring next_id keeps new ids from repeating the ones already used.
    book.next_id_ = saved.next_id;
    return book;
}

}  // namespace vesk
