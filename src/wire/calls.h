// The journal line of each host call: "call", the call's arguments and, for
// calls that do not carry their own time, "t" (the controller's time when the
// call came, or null). Keys in ascending order, as the journal keeps them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/options.h"
#include "core/params.h"
#include "core/route.h"
#include "core/snap.h"
#include "json/document.h"
#include "json/writer.h"
#include "wire/journal.h"

namespace vesk {

// Writes one line with "call" and "t" put in their key positions among the
// arguments, which are given in ascending key order.
class CallLineWriter {
public:
    CallLineWriter(std::string_view name, CallTime time);
    // The writer positioned for the value of argument `key`.
    json::Writer& arg(std::string_view key);
    std::string finish();

private:
    void own_members_before(std::string_view key);

    json::Writer w_;
    std::string_view name_;
    CallTime time_;
    bool call_written_ = false;
    bool time_written_;
};

namespace call_line {

using Now = std::optional<std::int64_t>;

// Calls that carry their own time.
std::string fix(const NavFix& fix);
std::string tick(std::int64_t time_ms);
std::string motion(std::int64_t time_ms, double yaw_rate, double acc_x, double acc_y);

// Calls stamped with the controller's time.
std::string plain(std::string_view name, Now now);  // no arguments
std::string start(const StartParams& params, Now now);
std::string start_free_drive(const FreeDriveParams& params, Now now);
std::string with_id(std::string_view name, std::uint64_t id, Now now);
std::string with_id(std::string_view name, std::string_view id, Now now);
// A failed request: its id, and its reason unless it is the `usual` one (the host's own report).
std::string failed(std::string_view name, std::uint64_t id, std::string_view reason, std::string_view usual,
                   Now now);
std::string complete_stops(const std::vector<std::string>& ids, Now now);
std::string set_stops_left(const std::vector<NavStop>& stops, Now now);
std::string set_avoid(const std::vector<std::string>& avoid, Now now);
std::string choose_alternative(std::uint32_t index, Now now);
// A service answer: its id, and the answer as read or its text when it is not JSON.
std::string answer(std::string_view name, std::uint64_t id, const json::DocumentResult& parsed,
                   std::string_view text, Now now);

}  // namespace call_line

}  // namespace vesk
