// The drive viewer: one self-contained HTML page that shows a replayed journal
// as a map, a timeline, the driver's screen, the event list and plots. The page
// (tools/vesk/view/viewer.*) is built into the command; this side only gathers
// every call with the events it returned and embeds them as JSON, so the page
// reads exactly what a host would have seen.
#pragma once

#include <cstddef>
#include <string>

#include "json/value.h"

namespace vesk::view {

class PageRecorder {
public:
    // The journal's snapshot line: the options and version the drive ran with.
    void snapshot(const json::Value& line);
    // One replayed call (its journal line) and the event array it returned, as the library wrote it.
    void record(const json::Value& line, const std::string& events);
    std::size_t calls() const { return count_; }

    // The whole page; `title` names the journal it shows.
    std::string page(const std::string& title) const;

private:
    std::string snapshot_ = "null";
    std::string calls_;  // "[line,events]" pairs joined by commas
    std::size_t count_ = 0;
};

// JSON text made safe inside an HTML script element: every '<' (found only
// inside JSON strings) written as its \u escape, so no "</script" or "<!--" ends it.
std::string script_safe(const std::string& json_text);

}  // namespace vesk::view
