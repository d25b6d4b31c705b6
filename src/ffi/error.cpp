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

char* error(std::string_view message) noexcept {
    try {
        return out(error_json(message));
    } catch (...) {
        return nullptr;
    }
}

char* error(std::string_view prefix, std::string_view description) noexcept {
    try {
        std::string message;
        message.reserve(prefix.size() + description.size());
        message.append(prefix).append(description);
        return out(error_json(message));
    } catch (...) {
        return nullptr;
    }
}

}  // namespace vesk::ffi
