/*
 * Reads the parameters of a trip start and of a free drive from the host's JSON, and writes them
 * back out. Each reader builds a default value and a table of json::Field entries whose lambdas
 * fill one member each. It then hands the table to json::read_record under the record's name. The
 * writers put keys in alphabetical order and share two small helpers, one for text lists and one
 * for the host's extra object.
 */
#include "core/params.h"

namespace vesk {
namespace {

void write_texts(json::Writer& w, const std::vector<std::string>& texts) {
    w.begin_array();
    for (const std::string& text : texts) w.string(text);
    w.end_array();
}

void write_object(json::Writer& w, const json::Object& object) {
    w.begin_object();
    // Keys come out in the object's own iteration order, and each value is written as it stands.
    for (const auto& [key, value] : object) w.key(key).value(value);
    w.end_object();
}

}  // namespace

namespace params {

StartParams read_start_params(json::Reader& r) {
    StartParams p;
    json::Field fields[] = {
        {"from", false, [&p](json::Reader& r) { p.from = read_lnglat(r); }},
        {"heading", false,
         [&p](json::Reader& r) {
             // A JSON null leaves the heading empty; any other value must read as a number.
             if (r.take_null()) p.heading.reset();
             else p.heading = r.f64();
         }},
        {"stops", false, [&p](json::Reader& r) { p.stops = read_stops(r); }},
        {"costing", false, [&p](json::Reader& r) { p.costing = r.string(); }},
        {"language", false, [&p](json::Reader& r) { p.language = r.string(); }},
        {"units", false, [&p](json::Reader& r) { p.units = r.string(); }},
        {"extra", false, [&p](json::Reader& r) { p.extra = r.object(); }},
        {"alternatives", false, [&p](json::Reader& r) { p.alternatives = r.u8(); }},
        {"avoid", false, [&p](json::Reader& r) { p.avoid = read_text_list(r); }},
    };
    // The flag is false for every field in this table.
    json::read_record(r, "StartParams", fields);
    return p;
}

FreeDriveParams read_free_drive_params(json::Reader& r) {
    FreeDriveParams p;
    json::Field fields[] = {
        {"costing", false, [&p](json::Reader& r) { p.costing = r.string(); }},
        {"language", false, [&p](json::Reader& r) { p.language = r.string(); }},
        {"units", false, [&p](json::Reader& r) { p.units = r.string(); }},
        {"extra", false, [&p](json::Reader& r) { p.extra = r.object(); }},
    };
    json::read_record(r, "FreeDriveParams", fields);
    return p;
}

// Used for the avoid list; each element must read as a string.
std::vector<std::string> read_text_list(json::Reader& r) {
    return r.sequence<std::string>([](json::Reader& r) { return r.string(); });
}

}  // namespace params

void write_json(json::Writer& w, const StartParams& p) {
    w.begin_object();
    // Keys go out alphabetically, not in the order the reader's table lists them.
    w.key("alternatives").u64(p.alternatives);
    w.key("avoid");
    write_texts(w, p.avoid);
    w.key("costing").string(p.costing);
    w.key("extra");
    write_object(w, p.extra);
    w.key("from");
    write_json(w, p.from);
    w.key("heading");
    // An unset heading is written as null, the form the reader turns back into an empty heading.
    if (p.heading) w.f64(*p.heading); else w.null();
    w.key("language").string(p.language);
    w.key("stops").begin_array();
    for (const NavStop& stop : p.stops) write_json(w, stop);
    w.end_array();
    w.key("units").string(p.units);
    w.end_object();
}

void write_json(json::Writer& w, const FreeDriveParams& p) {
    w.begin_object();
    w.key("costing").string(p.costing);
    w.key("extra");
    write_object(w, p.extra);
    w.key("language").string(p.language);
    w.key("units").string(p.units);
    w.end_object();
}

}  // namespace vesk
