#include "vesk/view/drive_page.h"

#include <string_view>

#include "vesk.h"
#include "vesk_viewer.h"

namespace vesk::view {

namespace {

std::string html_text(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Puts `with` in place of the one `marker` of the page's source.
void fill(std::string& page, std::string_view marker, const std::string& with) {
    const std::size_t at = page.find(marker);
    if (at != std::string::npos) page.replace(at, marker.size(), with);
}

}  // namespace

std::string script_safe(const std::string& json_text) {
    std::string out;
    out.reserve(json_text.size() + json_text.size() / 64);
    for (char c : json_text) {
        if (c == '<') out += "\\u003c";
        else out += c;
    }
    return out;
}

void PageRecorder::snapshot(const json::Value& line) {
    if (snapshot_ == "null") snapshot_ = json::to_string(line);
}

void PageRecorder::record(const json::Value& line, const std::string& events) {
    if (count_++) calls_ += ",\n";
    calls_ += '[';
    calls_ += json::to_string(line);
    calls_ += ',';
    calls_ += events.empty() ? std::string("[]") : events;
    calls_ += ']';
}

std::string PageRecorder::page(const std::string& title) const {
    std::string data = "{\"calls\":[\n" + calls_ + "\n],\"snapshot\":" + snapshot_ + ",\"title\":\"";
    for (char c : title) {
        if (c == '"' || c == '\\') data += '\\';
        if (static_cast<unsigned char>(c) >= 0x20) data += c;
    }
    data += "\",\"viewer_vesk\":\"" + std::string(vesk_version()) + "\"}";

    std::string page = vesk_viewer::html;
    // The page's own texts go in before the drive, so that nothing in the drive is taken for a marker.
    fill(page, "/*@viewer.css@*/", vesk_viewer::css);
    fill(page, "/*@viewer.js@*/", vesk_viewer::js);
    fill(page, "@title@", html_text(title));
    fill(page, "/*@drive@*/", script_safe(data));
    return page;
}

}  // namespace vesk::view
