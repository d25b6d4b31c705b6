/*
 * Reads one host input of a given kind with the same readers the engine's entry points use, and
 * lists each problem with where it is, what is wrong and what the engine then does. check builds a
 * fresh Checker, runs exactly one of its five kind methods, and returns the Report that method
 * filled. Each kind method reports a read fault as an error and stops; otherwise it inspects both
 * the typed result and the raw JSON for warnings. Only error() clears accepted. closest and edits
 * supply the "did you mean" suggestions.
 */
#include "wire/check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <utility>

#include "core/geo.h"
#include "core/language.h"
#include "core/params.h"
#include "core/request.h"
#include "core/route.h"
#include "json/document.h"
#include "json/parse.h"
#include "json/utf8.h"
#include "json/reader.h"
#include "json/writer.h"
#include "wire/records.h"
#include "wire/route.h"
#include "wire/route_answer.h"

namespace vesk::check {

namespace {

// A position farther than this from where it should be is reported.
constexpr double kFarM = 2000.0;
// A guess at another encoding is offered when it lands this close.
constexpr double kNearM = 5000.0;

// Member names a stop object may carry; stop_members warns about any other key in a stop and
// suggests the nearest of these.
const std::vector<std::string_view> kStopKeys = {"approach", "approach_m", "arrive_m", "at",         "extra",
                                                 "id",       "is_end",     "order_ids", "stop_number"};

// Rounds to whole kilometres, so 12345 m prints as "12 km"; the 32-byte buffer bounds the text.
std::string km(double metres) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f km", metres / 1000.0);
    return text;
}

// Whole metres with no decimals, e.g. 1234.6 prints as "1235 m".
std::string whole_metres(double metres) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f m", metres);
    return text;
}

// Goes through json::Writer so a number in a message reads as it would in JSON output.
std::string number(double v) {
    json::Writer w;
    w.f64(v);
    return w.take();
}

std::string quoted(std::string_view word) { return "`" + std::string(word) + "`"; }

// The keys of a record as the engine writes it: the names it reads.
template <class Record>
std::vector<std::string> written_keys(const Record& record) {
    // Serialises the record, parses that text again and collects its top-level keys. If the output
    // does not parse or is not an object, the list is empty, and every member of the checked text
    // would then be reported unknown.
    json::Writer w;
    write_json(w, record);
    std::vector<std::string> keys;
    const json::ParseResult parsed = json::parse(w.take());
    if (parsed.value && parsed.value->as_object())
        for (const auto& [key, value] : *parsed.value->as_object()) keys.push_back(key);
    return keys;
}

// The views borrow from names, which must outlive them; a temporary from written_keys passed
// straight into a call lives until that full expression ends.
std::vector<std::string_view> views(const std::vector<std::string>& names) {
    return {names.begin(), names.end()};
}

// Holds the report of one check; every helper below appends to it in the order the input is
// examined.
class Checker {
public:
    Report report;

    // Any error marks the whole report as not accepted, and nothing sets accepted back to true.
    void error(std::string at, std::string problem, std::string engine) {
        report.accepted = false;
        report.problems.push_back({Severity::Error, std::move(at), std::move(problem), std::move(engine)});
    }
    // Warnings leave accepted as it is.
    void warning(std::string at, std::string problem, std::string engine) {
        report.problems.push_back({Severity::Warning, std::move(at), std::move(problem), std::move(engine)});
    }

    // A reader's fault "<what> at line L column C" split into where and what.
    void reader_fault(const std::string& description, std::string engine, std::string_view prefix = {}) {
        const std::size_t at = description.rfind(" at line ");
        if (at == std::string::npos) {
            error("", std::string(prefix) + description, std::move(engine));
            return;
        }
        error(description.substr(at + 4), std::string(prefix) + description.substr(0, at), std::move(engine));
    }

    // The text of a required argument, or nullopt after reporting why there is none.
    std::optional<std::string_view> required(const char* text, std::string_view missing, std::string_view prefix,
                                             std::string_view function) {
        // The engine text names what the function returns for NULL, e.g. vesk_start returns the
        // error "no start parameters".
        if (text == nullptr) {
            error("", "no text (NULL)", std::string(function) + " returns the error \"" + std::string(missing) + "\"");
            return std::nullopt;
        }
        // The view aliases the caller's text and is valid only while that text is.
        const std::string_view s(text);
        if (const std::string fault = json::utf8_fault(s); !fault.empty()) {
            error("byte " + std::to_string(*json::invalid_utf8_at(s)), fault,
                  std::string(function) + " returns the error \"" + std::string(prefix) + fault + "\"");
            return std::nullopt;
        }
        return s;
    }

    // Anything but an object is ignored. The where is path + key, so path is either empty or ends
    // in "."; e.g. path "stops[0]." and key "arive_m" gives "stops[0].arive_m" with "did you mean
    // `arrive_m`?".
    void unknown_members(const json::Value& object, const std::string& path, const std::vector<std::string_view>& known,
                         std::string_view what, std::string_view engine) {
        const json::Object* members = object.as_object();
        if (members == nullptr) return;
        for (const auto& [key, value] : *members) {
            if (std::find(known.begin(), known.end(), key) != known.end()) continue;
            std::string problem = "unknown " + std::string(what) + " " + quoted(key);
            if (const auto near = closest(key, known)) problem += "; did you mean " + quoted(*near) + "?";
            warning(path + key, std::move(problem), std::string(engine));
        }
    }

    // Words are compared exactly against request::kAvoidWords. Only known words enter seen, so a
    // known word is warned as repeated at its second and later places, while an unknown word is
    // warned as unknown every time it appears.
    void avoid_words(const std::vector<std::string>& words, const std::string& path) {
        const std::vector<std::string_view> known(request::kAvoidWords.begin(), request::kAvoidWords.end());
        std::set<std::string> seen;
        for (std::size_t i = 0; i < words.size(); ++i) {
            const std::string& word = words[i];
            const std::string at = path + "[" + std::to_string(i) + "]";
            if (std::find(known.begin(), known.end(), word) == known.end()) {
                std::string problem = "unknown road kind " + quoted(word);
                if (const auto near = closest(word, known)) problem += "; did you mean " + quoted(*near) + "?";
                problem += " (known: tolls, highways, ferries, unpaved)";
                warning(at, std::move(problem), "dropped: nothing is avoided for it");
            } else if (!seen.insert(word).second) {
                warning(at, quoted(word) + " named again", "used once");
            }
        }
    }

    // A position that lies far from where it should, with a guess at the slip that put it there.
    void far_from(const LngLat& got, const LngLat& expected, const std::string& at, const std::string& what,
                  const std::string& engine) {
        // Only distances beyond kFarM (2 km) are reported, and a NaN distance also returns here.
        // The guesses are tried in order and only the first landing within kNearM is named: e.g.
        // expected (13.4, 52.5) and got (1.34, 5.25) makes tenfold (13.4, 52.5) match, so the
        // 5-digit note is added.
        const double off = geo::great_circle_m(got, expected);
        if (!(off > kFarM)) return;
        std::string problem = what + " " + km(off) + " away";
        // A precision-5 polyline decoded with 6 digits gives a tenth of each true value, and
        // multiplying by ten undoes that.
        const LngLat tenfold{got.lng * 10.0, got.lat * 10.0};
        const LngLat swapped{got.lat, got.lng};
        const LngLat swapped_tenfold{got.lat * 10.0, got.lng * 10.0};
        if (geo::great_circle_m(tenfold, expected) < kNearM)
            problem += ": it looks encoded with 5 digits (precision 5), the engine decodes 6";
        else if (geo::great_circle_m(swapped, expected) < kNearM)
            problem += ": longitude and latitude look swapped";
        else if (geo::great_circle_m(swapped_tenfold, expected) < kNearM)
            problem += ": it looks encoded with 5 digits and with longitude and latitude swapped";
        warning(at, std::move(problem), engine);
    }

    void stop(const NavStop& s, const std::string& at, const std::optional<LngLat>& from) {
        if (s.id.empty()) warning(at + ".id", "an empty id", "kept; events and stop calls name it by the empty text");
        // A default LngLat is taken as longitude 0, latitude 0, the value the messages name.
        if (s.at == LngLat{}) warning(at + ".at", "the stop lies at longitude 0, latitude 0", "sent as it is");
        if (s.arrive_m && *s.arrive_m < 0)
            warning(at + ".arrive_m", "a negative arrival radius", "taken as given: the stop is never arrived at");
        if (s.approach_m && *s.approach_m < 0)
            warning(at + ".approach_m", "a negative approach distance", "taken as given: no \"approach\" event");
        // The swap check needs a known start and a stop that is not at (0, 0). It fires when the
        // stop lies over 1000 km from the start but under 500 km once its two values swap: start
        // (13.4, 52.5) with stop (52.6, 13.5) is thousands of km off, but swapped it is about 13
        // km.
        if (from && !(s.at == LngLat{})) {
            const double off = geo::great_circle_m(*from, s.at);
            const LngLat swapped{s.at.lat, s.at.lng};
            if (off > 1000e3 && geo::great_circle_m(*from, swapped) < 500e3)
                warning(at + ".at", "the stop lies " + km(off) + " from the start: longitude and latitude look swapped",
                        "sent as it is; the routing service plans to it");
        }
    }

    void stops(const std::vector<NavStop>& list, const std::string& path, const std::optional<LngLat>& from) {
        std::set<std::string> ids;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string at = path + "[" + std::to_string(i) + "]";
            stop(list[i], at, from);
            // Empty ids are left out, since stop already warned about them; the first stop with an
            // id gets no warning, and each later stop with the same id does.
            if (!list[i].id.empty() && !ids.insert(list[i].id).second)
                warning(at + ".id", "the id " + quoted(list[i].id) + " is given to another stop too",
                        "stops are told apart by id: a call naming it acts on the first");
        }
    }

    void stop_members(const json::Value* list, const std::string& path) {
        // A null pointer or a non-array does nothing; each element's path becomes "<path>[i].", so
        // an empty path yields "[0].id".
        if (list == nullptr || list->as_array() == nullptr) return;
        const json::Array& stops = *list->as_array();
        for (std::size_t i = 0; i < stops.size(); ++i)
            unknown_members(stops[i], path + "[" + std::to_string(i) + "].", kStopKeys, "stop member",
                            "skipped");
    }

    // ---- the five kinds ----

    void options(const char* text) {
        // NULL, or text holding only Unicode spaces, yields an empty accepted report.
        if (text == nullptr) return;
        const std::string_view whole(text);
        if (const std::string fault = json::utf8_fault(whole); !fault.empty()) {
            error("byte " + std::to_string(*json::invalid_utf8_at(whole)), fault,
                  "vesk_new returns NULL: no session (vesk_options_fault gives this fault)");
            return;
        }
        const std::string_view trimmed = json::trim_unicode_space(whole);
        if (trimmed.empty()) return;
        std::string fault;
        // The options reader gets the untrimmed text; the trimmed view is used only for the raw
        // parse below.
        const std::optional<NavOptions> read = parse_options_text(text, fault);
        if (!read) {
            reader_fault(fault, "vesk_new returns NULL: no session (vesk_options_fault gives this fault)");
            return;
        }
        // NavOptions cannot show which keys the text used, so the text is parsed again for its
        // member names.
        const json::ParseResult parsed = json::parse(trimmed);
        const std::vector<std::string> known = written_keys(*read);
        if (parsed.value) unknown_members(*parsed.value, "", views(known), "option", "skipped: the option keeps its default");

        // Every number option is a distance, a duration, a speed, a rate or a share.
        json::Writer w;
        // The typed options are serialised, not the raw text, so keys carry the engine's names and
        // values left at their defaults are checked as well.
        write_json(w, *read);
        const json::ParseResult values = json::parse(w.take());
        if (values.value && values.value->as_object()) {
            for (const auto& [key, value] : *values.value->as_object()) {
                // Only members that read as numbers are compared.
                const std::optional<double> v = value.as_f64();
                if (v && *v < 0)
                    warning(key, "a negative value (" + number(*v) + ")",
                            "taken as given: what it tunes never happens or always does");
            }
        }
        if (read->faster_share > 1.0)
            warning("faster_share", "above 1: no route saves more than the whole time",
                    "taken as given: a faster route is never offered");
        if (read->arrive_m > read->approach_m)
            warning("arrive_m", "larger than approach_m", "taken as given: the arrival comes before the approach");
    }

    void start(const char* text) {
        const auto given = required(text, "no start parameters", "start parameters: ", "vesk_start");
        if (!given) return;
        std::string fault;
        const std::string_view trimmed = json::trim_unicode_space(*given);
        // The reader is given both the whole text and its trimmed part.
        const auto read = json::read_text_part<StartParams>(*given, trimmed, read_start_params, fault);
        if (!read) {
            reader_fault(fault, "vesk_start returns the error array \"start parameters: \" + this fault",
                         "");
            return;
        }
        const json::ParseResult parsed = json::parse(trimmed);
        const StartParams& p = *read;
        // Start parameters may come as an object or as an array of fields. Only the object form
        // lets unknown members and a missing "from" be found; in the array form, the third field
        // holds the stops.
        if (parsed.value && parsed.value->as_object()) {
            unknown_members(*parsed.value, "", views(written_keys(StartParams{})), "start member", "skipped");
            if (parsed.value->find("from") == nullptr)
                warning("from", "no \"from\": the trip starts at longitude 0, latitude 0",
                        "asks the routing service for a route from there");
            stop_members(parsed.value->find("stops"), "stops");
        } else if (parsed.value && parsed.value->as_array()) {
            const json::Array& fields = *parsed.value->as_array();
            if (fields.size() > 2) stop_members(&fields[2], "stops");
        }
        // The warning above covers an absent "from", this one a "from" that is present but at (0,
        // 0), so one object text gets at most one of the two.
        if (p.from == LngLat{} && parsed.value && parsed.value->find("from") != nullptr)
            warning("from", "the trip starts at longitude 0, latitude 0", "asks for a route from there");
        // 360 itself is outside the accepted range: 0 ≤ heading < 360.
        if (p.heading && (*p.heading < 0 || *p.heading >= 360))
            warning("heading", "a heading outside 0 to 360 (" + number(*p.heading) + ")",
                    "sent in the request bodies as given");
        if (p.stops.empty())
            warning("stops", "no stops",
                    "asks for a route without stops: only an answer that brings its own stops gives the trip any");
        // A start at (0, 0) counts as unknown, which turns off the swapped-stop check in stop.
        const std::optional<LngLat> from =
            p.from == LngLat{} ? std::nullopt : std::optional<LngLat>(p.from);
        stops(p.stops, "stops", from);
        // nav_language_for giving anything but the language itself means the language is not one
        // of the instruction languages.
        if (language::nav_language_for(p.trip.language) != p.trip.language)
            warning("language", quoted(p.trip.language) + " is not one of the instruction languages",
                    std::string("sent as given; vesk_language_for gives ") +
                        quoted(language::nav_language_for(p.trip.language)) + " for it");
        if (p.trip.units != "kilometers" && p.trip.units != "miles")
            warning("units", quoted(p.trip.units) + " is neither `kilometers` nor `miles`",
                    "sent as given; an answer in anything but miles is read as kilometres");
        if (p.alternatives > 2)
            warning("alternatives", "more than 2 alternatives (" + std::to_string(p.alternatives) + ")",
                    "asks for 2");
        avoid_words(p.avoid, "avoid");
    }

    void stop_list(const char* text) {
        const auto given = required(text, "no stops", "stops: ", "vesk_set_stops");
        if (!given) return;
        std::string fault;
        const auto read = json::read_text<std::vector<NavStop>>(
            *given, [](json::Reader& r) { return read_stops(r); }, fault);
        if (!read) {
            reader_fault(fault, "vesk_set_stops returns the error array \"stops: \" + this fault");
            return;
        }
        // Parsed again untrimmed only to reach the raw stop members; problems get paths such as
        // "[0].id".
        const json::ParseResult parsed = json::parse(*given);
        if (parsed.value) stop_members(&*parsed.value, "");
        if (read->empty())
            warning("", "no stops", "every stop ahead is skipped; the trip ends at the stop being served, if any");
        // No start is known here, so the swapped-stop check is skipped.
        stops(*read, "", std::nullopt);
    }

    void avoid(const char* text) {
        const auto given = required(text, "no avoid list", "avoid: ", "vesk_set_avoid");
        if (!given) return;
        std::string fault;
        // read_text_list reads the list; each word is then checked by avoid_words with paths such
        // as "[2]".
        const auto read = json::read_text<std::vector<std::string>>(*given, read_text_list, fault);
        if (!read) {
            reader_fault(fault, "vesk_set_avoid returns the error array \"avoid: \" + this fault");
            return;
        }
        avoid_words(*read, "");
    }

    void answer(const char* text, const char* start_text) {
        // The trip the answer belongs to, when known.
        std::optional<StartParams> trip;
        // The start parameters are optional. If they cannot be read, that is only a warning; trip
        // stays empty, and the position, stop and leg-count checks below are skipped.
        if (start_text != nullptr) {
            std::string fault;
            // UTF-8 is checked first, so the fault text explains a bad byte instead of a read
            // failure.
            if (json::valid_utf8(start_text))
                trip = json::read_text_part<StartParams>(start_text, json::trim_unicode_space(start_text),
                                                         read_start_params, fault);
            else
                fault = json::utf8_fault(start_text);
            if (!trip)
                warning("(start parameters)", "the start parameters given with the answer cannot be read: " + fault,
                        "the answer is checked without the vehicle's position and stops");
        }
        // Every error below ends with this engine text, followed by the reason the engine gives.
        const std::string failure = "counts as a failure of the request: a start ends in \"failed\", a later "
                                    "request is asked again";
        if (text == nullptr) {
            error("", "no text (NULL)", failure + " (reason \"no answer text\")");
            return;
        }
        const std::string_view given(text);
        if (const std::string fault = json::utf8_fault(given); !fault.empty()) {
            error("byte " + std::to_string(*json::invalid_utf8_at(given)), fault,
                  failure + " (reason \"" + fault + "\")");
            return;
        }
        const json::DocumentResult parsed = json::parse_document(given);
        if (!parsed.document) {
            reader_fault(parsed.error, failure, "not JSON: ");
            return;
        }
        const json::View root = parsed.document->root();
        // read_superroute_answer gives a route or an error text; that text is both the problem and
        // the engine's reason.
        RouteResult read = read_superroute_answer(root);
        if (!read.route) {
            error("", read.error, failure + " (reason \"" + read.error + "\")");
            return;
        }
        const NavRoute& route = *read.route;
        // Without a trip, no stops are counted as ahead.
        const std::size_t stops_ahead = trip ? trip->stops.size() : 0;
        // guidance_fault gets the number of stops still ahead. When there are fewer legs than
        // that, the error is placed at "legs"; otherwise it applies to the whole text. More legs
        // than stops, e.g. 3 legs for 2 stops, is only a warning.
        if (const std::string fault = route::guidance_fault(route, stops_ahead); !fault.empty())
            error(route.legs.size() < stops_ahead ? "legs" : "", fault, failure + " (reason \"" + fault + "\")");
        else if (trip && !trip->stops.empty() && route.legs.size() > stops_ahead)
            warning("legs", std::to_string(route.legs.size()) + " legs for " + std::to_string(stops_ahead) +
                                " stops ahead",
                    "leg i ends at the i-th stop: the legs past the last stop lead to none");
        // The answer's own stops matter only when no trip stops exist; then a count that differs
        // from the leg count, e.g. 2 stops for 3 legs, is reported.
        if (!route.stops.empty() && route.stops.size() != route.legs.size() && (!trip || trip->stops.empty()))
            warning("stops", std::to_string(route.stops.size()) + " returned stops for " +
                                 std::to_string(route.legs.size()) + " legs",
                    "the trip takes no stops from this answer: arrivals are not tracked");

        // Raw legs are searched under "trip" when it is present and not null, and at the root
        // otherwise; they supply each leg's shape as written, since the typed route holds only
        // decoded points.
        std::optional<json::View> trip_view = root.find("trip");
        if (!trip_view || trip_view->is_null()) trip_view = root;
        std::vector<json::View> raw_legs;
        if (const std::optional<json::View> legs = trip_view->find("legs"))
            for (json::View leg : legs->elements()) raw_legs.push_back(leg);
        for (std::size_t i = 0; i < route.legs.size(); ++i) {
            const std::string at = "legs[" + std::to_string(i) + "]";
            const NavLeg& leg = route.legs[i];
            // Raw leg i is paired with route leg i by position; a route leg without a raw one
            // skips the shape text check.
            if (i < raw_legs.size()) shape_text(raw_legs[i].find("shape"), at + ".shape");
            out_of_range(leg, at + ".shape");
            shape_length(leg, at + ".shape");
            if (leg.maneuvers.empty())
                warning(at + ".maneuvers", "no maneuvers",
                        "guided along without instructions, announcements or a time to the stop");
            for (std::size_t m = 0; m < leg.maneuvers.size(); ++m) {
                const NavManeuver& man = leg.maneuvers[m];
                // Indexes are checked only when the shape has points: with 3 points, any index of
                // 3 or more is reported.
                if (!leg.shape.empty() && (man.begin_shape_index >= leg.shape.size() ||
                                           man.end_shape_index >= leg.shape.size()))
                    warning(at + ".maneuvers[" + std::to_string(m) + "]",
                            "a shape index beyond the leg's " + std::to_string(leg.shape.size()) + " points",
                            "the maneuver is placed at the end of the leg");
            }
            // The distance checks below need a first and a last point.
            if (leg.shape.empty()) continue;
            if (i == 0 && trip && !(trip->from == LngLat{}))
                far_from(leg.shape.front(), trip->from, at + ".shape", "the route begins",
                         "installed; the first fixes are off the route and a reroute follows");
            // The stop that leg i should end at is taken from the trip's stops first and then from
            // the answer's own; with neither, the leg's end is not checked.
            const NavStop* stop = nullptr;
            if (trip && i < trip->stops.size()) stop = &trip->stops[i];
            else if (i < route.stops.size()) stop = &route.stops[i];
            if (stop != nullptr)
                far_from(leg.shape.back(), stop->at, at + ".shape", "the leg ends at stop " + quoted(stop->id),
                         "installed; the stop is never arrived at on this leg");
        }
    }

    // Bytes an encoded polyline never holds: the engine decodes them anyway, into garbage.
    void shape_text(std::optional<json::View> shape, const std::string& at) {
        // A shape that is missing or not a string is skipped.
        if (!shape) return;
        const std::optional<std::string_view> text = shape->as_string();
        if (!text) return;
        for (std::size_t b = 0; b < text->size(); ++b) {
            const unsigned char c = static_cast<unsigned char>((*text)[b]);
            // Bytes 63 to 126 are the characters polyline encoding emits; the first byte outside
            // that range gives the only warning, naming its offset.
            if (c >= 63 && c <= 126) continue;
            warning(at, "not an encoded polyline: byte " + std::to_string(b) + " is outside the polyline's characters",
                    "decoded as it is: the points are garbage");
            return;
        }
    }

    void out_of_range(const NavLeg& leg, const std::string& at) {
        for (const LngLat& p : leg.shape) {
            // Only the first point out of range is reported, with its values: a 7-digit polyline
            // of (13.4, 52.5) decoded with 6 digits gives (134, 525), which fails the latitude
            // test.
            if (std::abs(p.lat) <= 90.0 && std::abs(p.lng) <= 180.0) continue;
            warning(at, "decodes to positions beyond 90 degrees of latitude or 180 of longitude (" + number(p.lng) +
                            ", " + number(p.lat) + "): encoded with more than 6 digits?",
                    "installed; no fix is ever on the route");
            return;
        }
    }

    // The service's own length of the leg against its shape's: when the
    // shape's points read ten times farther from (0, 0), or ten times nearer,
    // match that length, the shape was written with another precision.
    void shape_length(const NavLeg& leg, const std::string& at) {
        // Needs at least two points and a positive summary length. Close means within 25 % of the
        // summary; e.g. a summary of 10000 m against a shape of 1000 m at factor 1 and about 10000
        // m at factor 10 gives the 5-digit warning. When no factor comes close, nothing is
        // reported.
        if (leg.shape.size() < 2 || !(leg.length_m > 0)) return;
        const auto length_scaled = [&](double factor) {
            double m = 0.0;
            for (std::size_t k = 1; k < leg.shape.size(); ++k) {
                const LngLat a{leg.shape[k - 1].lng * factor, leg.shape[k - 1].lat * factor};
                const LngLat b{leg.shape[k].lng * factor, leg.shape[k].lat * factor};
                m += geo::great_circle_m(a, b);
            }
            return m;
        };
        // The m > 0 test keeps a shape whose points all coincide from dividing by zero.
        const auto close = [&](double m) { return m > 0 && std::abs(leg.length_m / m - 1.0) < 0.25; };
        if (close(length_scaled(1.0))) return;
        const std::string lengths = "the shape is " + whole_metres(length_scaled(1.0)) +
                                    " long, the leg's summary says " + whole_metres(leg.length_m);
        if (close(length_scaled(10.0)))
            warning(at, lengths + ": it looks encoded with 5 digits (precision 5), the engine decodes 6",
                    "decoded with 6 digits: every position ten times nearer to longitude 0, latitude 0");
        else if (close(length_scaled(0.1)))
            warning(at, lengths + ": it looks encoded with 7 digits, the engine decodes 6",
                    "decoded with 6 digits: every position ten times farther from longitude 0, latitude 0");
    }
};

std::string_view severity_text(Severity s) { return s == Severity::Error ? "error" : "warning"; }

// Edits between two words, a swap of neighbours counting as one.
std::size_t edits(std::string_view a, std::string_view b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

// Exact, case-sensitive names; any other text gives nullopt.
std::optional<Kind> kind_from_text(std::string_view text) {
    if (text == "options") return Kind::Options;
    if (text == "start") return Kind::Start;
    if (text == "stops") return Kind::Stops;
    if (text == "avoid") return Kind::Avoid;
    if (text == "answer") return Kind::Answer;
    return std::nullopt;
}

std::optional<std::string_view> closest(std::string_view word, const std::vector<std::string_view>& known) {
    // Long words bear two slips, short ones one; a word is never its own suggestion.
    const std::size_t allowed = word.size() >= 6 ? 2 : 1;
    std::optional<std::string_view> best;
    std::size_t best_edits = allowed + 1;
    // Distances use the lowercased word, but the self-test uses the word as given, so "Tolls"
    // against a known "tolls" scores 0 edits and is offered "tolls".
    const std::string lower = language::to_lower(word);
    for (std::string_view name : known) {
        const std::size_t e = edits(lower, name);
        // The strict < keeps the first of several equally close names, in the order of known.
        if (e < best_edits && name != word) {
            best = name;
            best_edits = e;
        }
    }
    if (best) return best;
    // A singular for a plural ("ferry" for "ferries"): the word without its last letter begins the name.
    if (lower.size() >= 4) {
        const std::string_view stem = std::string_view(lower).substr(0, lower.size() - 1);
        for (std::string_view name : known)
            if (name.size() > lower.size() && name.substr(0, stem.size()) == stem && name.size() - lower.size() <= 2)
                return name;
    }
    return std::nullopt;
}

// Each call gets a fresh Checker, so reports never share problems.
Report check(Kind kind, const char* text, const char* start) {
    Checker c;
    switch (kind) {
        case Kind::Options: c.options(text); break;
        case Kind::Start: c.start(text); break;
        case Kind::Stops: c.stop_list(text); break;
        case Kind::Avoid: c.avoid(text); break;
        case Kind::Answer: c.answer(text, start); break;
    }
    return std::move(c.report);
}

// An unknown kind gives only an "error" member, with no "accepted" or "problems". Otherwise keys
// at each level are written in alphabetical order.
std::string check_text(std::string_view kind, const char* text, const char* start) {
    json::Writer w;
    const std::optional<Kind> k = kind_from_text(kind);
    if (!k) {
        w.begin_object().key("error").string("unknown kind " + quoted(kind) +
                                             ", expected options, start, stops, avoid or answer");
        w.end_object();
        return w.take();
    }
    const Report report = check(*k, text, start);
    w.begin_object();
    w.key("accepted").boolean(report.accepted);
    w.key("kind").string(kind);
    w.key("problems").begin_array();
    for (const Problem& p : report.problems) {
        w.begin_object();
        w.key("at").string(p.at);
        w.key("engine").string(p.engine);
        w.key("problem").string(p.problem);
        w.key("severity").string(severity_text(p.severity));
        w.end_object();
    }
    w.end_array();
    w.end_object();
    return w.take();
}

}  // namespace vesk::check
