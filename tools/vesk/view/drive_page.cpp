/*
 * Builds the single HTML page of the drive viewer. PageRecorder gathers the first snapshot line
 * and each call with its event array as JSON text, and page wraps them with the title and version
 * into one JSON object. That object is made script-safe and spliced into the viewer's HTML source
 * at its markers, together with the viewer's CSS, its script and the HTML-escaped title.
 */
#include "vesk/view/drive_page.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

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

// The page's source with each marker replaced. The markers are found in the
// source alone and replaced from the last, so no text put in (the host's
// texts inside the drive among them) is ever taken for a marker.
std::string filled(std::string_view source, std::vector<std::pair<std::string_view, std::string>> parts) {
    // Only the first occurrence of each marker counts, and a missing marker is skipped. Sorting by
    // position lets one forward pass copy the source between replacements.
    std::vector<std::pair<std::size_t, std::size_t>> at;  // (position in source, part)
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::size_t p = source.find(parts[i].first);
        if (p != std::string_view::npos) at.emplace_back(p, i);
    }
    std::sort(at.begin(), at.end());
    std::string out;
    std::size_t from = 0;
    for (const auto& [p, i] : at) {
        out.append(source.substr(from, p - from));
        out += parts[i].second;
        from = p + parts[i].first.size();
    }
    out.append(source.substr(from));
    return out;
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
    // Only the first snapshot is kept: once snapshot_ holds a line, it no longer reads null.
    if (snapshot_ == "null") snapshot_ = json::to_string(line);
}

void PageRecorder::record(const json::Value& line, const std::string& events) {
    // The count before the increment decides the separator, so the first pair gets no comma.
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
        // The title sits inside a JSON string: quotes and backslashes are escaped, and control
        // characters below 0x20 are dropped.
        if (c == '"' || c == '\\') data += '\\';
        if (static_cast<unsigned char>(c) >= 0x20) data += c;
    }
    data += "\",\"viewer_vesk\":\"" + std::string(vesk_version()) + "\"}";

    return filled(vesk_viewer::html, {{"/*@viewer.css@*/", vesk_viewer::css},
                                      {"/*@viewer.js@*/", vesk_viewer::js},
                                      {"@title@", html_text(title)},
                                      {"/*@drive@*/", script_safe(data)}});
}

}  // namespace vesk::view
