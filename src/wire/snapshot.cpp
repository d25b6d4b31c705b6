#include "wire/snapshot.h"

#include "json/reader.h"
#include "wire/records.h"

namespace vesk {

void write_json(json::Writer& w, const SessionState& s) {
    w.begin_object();
    w.key("format").i64(snapshot::kFormat);
    w.key("options");
    write_json(w, s.options);
    w.end_object();
}

std::optional<SessionState> read_snapshot(std::string_view text, std::string& fault) {
    return json::read_text<SessionState>(
        text,
        [](json::Reader& r) {
            SessionState s;
            json::Field fields[] = {
                {"format", true, [](json::Reader& rr) {
                     const std::int64_t format = rr.i64();
                     if (format != snapshot::kFormat)
                         rr.fail("snapshot format " + std::to_string(format) + ", this library reads format " +
                                 std::to_string(snapshot::kFormat));
                 }},
                {"options", true, [&s](json::Reader& rr) { s.options = read_options(rr); }},
            };
            json::read_record(r, "snapshot", fields);
            return s;
        },
        fault);
}

}  // namespace vesk
