// The records a host hands in, read strictly, and the forms they are written
// back in: controller options, trip and free-drive parameters, text lists, and
// the route request the need_route event carries.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/options.h"
#include "core/params.h"
#include "core/request.h"
#include "json/reader.h"
#include "json/writer.h"

namespace vesk {

// Object form (unknown keys skipped, missing keys default) or array form
// (fields in declaration order, at most 38 elements). Throws json::ReadError.
NavOptions read_options(json::Reader& r);

// The 38 keys in ascending order, "power" as its text.
void write_json(json::Writer& w, const NavOptions& o);

// The whole options-text rule of vesk_new: NULL and a text of Unicode white
// space only give the defaults; otherwise the text must be UTF-8 and hold,
// between Unicode white space, exactly one options record. nullopt when it
// does not.
std::optional<NavOptions> parse_options_text(const char* text_or_null);
// Same, with the reader's fault description in `error` on failure.
std::optional<NavOptions> parse_options_text(const char* text_or_null, std::string& error);

namespace params {

// Record "StartParams" in object or array form; faults thrown as json::ReadError.
StartParams read_start_params(json::Reader& r);
// Record "FreeDriveParams" in object or array form.
FreeDriveParams read_free_drive_params(json::Reader& r);
// A JSON array of texts (stop-id lists, avoid lists).
std::vector<std::string> read_text_list(json::Reader& r);

}  // namespace params

using params::read_free_drive_params;
using params::read_start_params;
using params::read_text_list;

// The journal's "params" objects (the start parameters in the form of a request object).
void write_json(json::Writer& w, const StartParams& p);
void write_json(json::Writer& w, const FreeDriveParams& p);

// The "request" object of the need_route event.
void write_json(json::Writer& w, const NavRequest& request);

}  // namespace vesk
