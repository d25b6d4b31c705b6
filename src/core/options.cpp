#include "core/options.h"

#include "json/parse.h"

namespace vesk {

std::string_view to_text(Power p) { return p == Power::Saving ? "saving" : "full"; }

NavOptions read_options(json::Reader&) { return NavOptions{}; }

void write_json(json::Writer&, const NavOptions&) {}

std::optional<NavOptions> parse_options_text(const char* text_or_null, std::string& error) {
    (void)text_or_null;
    (void)error;
    return NavOptions{};
}

std::optional<NavOptions> parse_options_text(const char* text_or_null) {
    std::string error;
    return parse_options_text(text_or_null, error);
}

}  // namespace vesk
