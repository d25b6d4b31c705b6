/*
 * Builds the error array handed to the host and turns any failure to build or copy it into the
 * fixed "out of memory" array.
 */
#include "ffi/error.h"

#include "ffi/out.h"
#include "json/writer.h"

namespace vesk::ffi {

std::string error_json(std::string_view message) {
    json::Writer w;
    w.begin_array().begin_object();
    w.key("message").string(message);
    w.key("type").string("error");
    w.end_object().end_array();
    return w.take();
}

char* out_of_memory() noexcept { return out(R"([{"message":"out of memory","type":"error"}])"); }

char* error(std::string_view message) noexcept {
    try {
        char* text = out(error_json(message));
        // out gives NULL when malloc fails; error_json can throw while growing its text, hence the
        // catch.
        return text != nullptr ? text : out_of_memory();
    } catch (...) {
        return out_of_memory();
    }
}

}  // namespace vesk::ffi
