#include "core/request.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>

#include "json/parse.h"
#include "json/writer.h"

namespace vesk {
namespace {

std::uint64_t capped_alternatives(std::uint8_t alternatives) { return std::min<std::uint64_t>(alternatives, 2); }

bool has_avoid(const std::vector<std::string>& avoid, std::string_view word) {
    return std::find(avoid.begin(), avoid.end(), word) != avoid.end();
}

void write_words(json::Writer& w, const std::vector<std::string>& words) {
    w.begin_array();
    for (const std::string& word : words) w.string(word);
    w.end_array();
}

// {"heading":..,"lat":..,"lng":..}, the rounded heading only when known.
void write_from(json::Writer& w, const NavRequest& r) {
    w.begin_object();
    if (r.heading) w.key("heading").i64(request::rounded_heading(*r.heading));
    w.key("lat").f64(r.from.lat);
    w.key("lng").f64(r.from.lng);
    w.end_object();
}

// The members of a location of the spath body after its heading.
void write_break_members(json::Writer& w, LngLat at) {
    w.key("lat").f64(at.lat);
    w.key("lon").f64(at.lng);
    w.key("type").string("break");
}

json::Value read_back(const json::Writer& w) {
    json::ParseResult read = json::parse(w.str());
    return read.value ? std::move(*read.value) : json::Value();
}

// An object's own members, written in ascending key order, merged with the
// members of a given object (the host's extra members) so that the whole is in
// key order. Each own member says whether it or a given one of its name wins.
class ExtraMerge {
public:
    ExtraMerge(json::Writer& w, const json::Object& given) : w_(w), next_(given.begin()), end_(given.end()) {}

    // Writes the given members that sort before `key` and passes the one named
    // `key`, returned (nullptr when there is none).
    const json::Value* take(std::string_view key) {
        while (next_ != end_ && std::string_view(next_->first) < key) {
            w_.key(next_->first).value(next_->second);
            ++next_;
        }
        if (next_ != end_ && next_->first == key) return &(next_++)->second;
        return nullptr;
    }
    // The given member when there is one, otherwise our own.
    template <class Write>
    void own_or_given(std::string_view key, Write&& write) {
        const json::Value* given = take(key);
        w_.key(key);
        if (given) w_.value(*given);
        else write();
    }
    // Our own member when `own`, otherwise the given one if any.
    template <class Write>
    void own_over_given(std::string_view key, bool own, Write&& write) {
        const json::Value* given = take(key);
        if (own) {
            w_.key(key);
            write();
        } else if (given) {
            w_.key(key).value(*given);
        }
    }
    // The given members after the last own one.
    void rest() {
        for (; next_ != end_; ++next_) w_.key(next_->first).value(next_->second);
    }

private:
    json::Writer& w_;
    json::Object::const_iterator next_;
    json::Object::const_iterator end_;
};

}  // namespace

namespace request {

std::int64_t rounded_heading(double heading) {
    const double r = std::round(heading);
    if (std::isnan(r)) return 0;
    // 2^63 is the first double beyond the range; -2^63 itself still fits.
    if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (r < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

std::vector<std::string> normalise_avoid(const std::vector<std::string>& avoid) {
    std::vector<std::string> out;
    for (std::string_view word : kAvoidWords) {
        if (std::find(avoid.begin(), avoid.end(), word) != avoid.end()) out.emplace_back(word);
    }
    return out;
}

}  // namespace request

// The bodies are written straight into the event text: a trip of many stops
// would otherwise build three trees of one object per stop on every request.
// The value forms are the written texts read back, so that both always agree.

void NavRequest::write_spath_body(json::Writer& w) const {
    ExtraMerge body(w, extra);
    w.begin_object();
    // A trip with several stops never asks for alternates here.
    body.own_over_given("alternates", alternatives != 0 && stops.size() == 1,
                        [&] { w.u64(capped_alternatives(alternatives)); });
    body.own_or_given("costing", [&] { w.string(costing); });
    if (const json::Value* given = body.take("costing_options"); !avoid.empty()) {
        // The avoid list goes into the options of this costing, merged into any given.
        static const json::Object kNone;
        const json::Object& given_options = given && given->is_object() ? *given->as_object() : kNone;
        ExtraMerge options(w, given_options);
        w.key("costing_options").begin_object();
        const json::Value* given_inner = options.take(costing);
        w.key(costing);
        ExtraMerge inner(w, given_inner && given_inner->is_object() ? *given_inner->as_object() : kNone);
        w.begin_object();
        inner.own_over_given("exclude_unpaved", has_avoid(avoid, "unpaved"), [&] { w.boolean(true); });
        inner.own_over_given("use_ferry", has_avoid(avoid, "ferries"), [&] { w.u64(0); });
        inner.own_over_given("use_highways", has_avoid(avoid, "highways"), [&] { w.u64(0); });
        inner.own_over_given("use_tolls", has_avoid(avoid, "tolls"), [&] { w.u64(0); });
        inner.rest();
        w.end_object();
        options.rest();
        w.end_object();
    } else if (given) {
        w.key("costing_options").value(*given);
    }
    body.own_or_given("directions_type", [&] { w.string("instructions"); });
    body.own_or_given("language", [&] { w.string(language); });
    body.own_or_given("locations", [&] {
        w.begin_array();
        w.begin_object();
        if (heading) {
            w.key("heading").i64(request::rounded_heading(*heading));
            w.key("heading_tolerance").u64(45);
        }
        write_break_members(w, from);
        w.end_object();
        for (const NavStop& stop : stops) {
            w.begin_object();
            write_break_members(w, stop.at);
            w.end_object();
        }
        w.end_array();
    });
    body.own_over_given("nav_attributes", true, [&] { w.boolean(true); });
    body.own_over_given("turn_lanes", true, [&] { w.boolean(true); });
    body.own_or_given("units", [&] { w.string(units); });
    body.rest();
    w.end_object();
}

void NavRequest::write_superroute_body(json::Writer& w) const {
    w.begin_object();
    if (alternatives != 0) w.key("alternatives").u64(capped_alternatives(alternatives));
    if (!avoid.empty()) {
        w.key("avoid");
        write_words(w, avoid);
    }
    w.key("from");
    write_from(w, *this);
    w.key("language").string(language);
    w.key("nav_attributes").boolean(true);
    if (!stops.empty()) {
        w.key("stops").begin_array();
        for (const NavStop& stop : stops) {
            w.begin_object();
            w.key("lat").f64(stop.at.lat);
            w.key("lng").f64(stop.at.lng);
            w.end_object();
        }
        w.end_array();
    }
    w.key("turn_lanes").boolean(true);
    w.key("units").string(units);
    w.end_object();
}

void NavRequest::write_open_body(json::Writer& w, const std::optional<std::string>& session, bool live) const {
    ExtraMerge body(w, extra);
    w.begin_object();
    body.own_over_given("alternatives", alternatives != 0,
                        [&] { w.u64(capped_alternatives(alternatives)); });
    body.own_over_given("avoid", !avoid.empty(), [&] { write_words(w, avoid); });
    body.own_or_given("costing", [&] { w.string(costing); });
    body.own_or_given("from", [&] { write_from(w, *this); });
    body.own_or_given("language", [&] { w.string(language); });
    body.own_over_given("nav_attributes", true, [&] { w.boolean(true); });
    body.own_over_given("session", session.has_value(), [&] { w.string(*session); });
    body.own_or_given("stops", [&] {
        w.begin_array();
        for (const NavStop& stop : stops) {
            w.begin_object();
            w.key("id").string(stop.id);
            w.key("lat").f64(stop.at.lat);
            w.key("lng").f64(stop.at.lng);
            w.end_object();
        }
        w.end_array();
    });
    body.own_or_given("traffic", [&] { w.string(live ? "live" : "none"); });
    body.own_over_given("turn_lanes", true, [&] { w.boolean(true); });
    body.own_or_given("units", [&] { w.string(units); });
    body.rest();
    w.end_object();
}

json::Value NavRequest::spath_body() const {
    json::Writer w;
    write_spath_body(w);
    return read_back(w);
}

json::Value NavRequest::superroute_body() const {
    json::Writer w;
    write_superroute_body(w);
    return read_back(w);
}

json::Value NavRequest::open_body(const std::optional<std::string>& session, bool live) const {
    json::Writer w;
    write_open_body(w, session, live);
    return read_back(w);
}

void NavRequest::add_nav_fields(json::Object& body) const {
    body.insert_or_assign("turn_lanes", true);
    body.insert_or_assign("nav_attributes", true);
    if (alternatives != 0) body.insert_or_assign("alternatives", capped_alternatives(alternatives));
    if (!avoid.empty()) body.insert_or_assign("avoid", json::Array(avoid.begin(), avoid.end()));
}

}  // namespace vesk
