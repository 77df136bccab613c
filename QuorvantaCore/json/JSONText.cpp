#include "QuorvantaCore/json/JSONText.h"

#include "QuorvantaCore/json/UTF8Repair.h"

#include <utility>

namespace quorvanta::core {
namespace {

// True when the brackets outside strings never nest deeper than maxDepth. Exact for well-formed
// JSON; text that is not well-formed is rejected by the parser anyway.
bool nestsWithin(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

}  // namespace

std::variant<nlohmann::json, JSONFault> parseJSONChecked(std::string_view text, int maxDepth) {
    // The parser checks UTF-8 inside strings and refuses any other byte above 127, so a text it
    // accepts is well-formed UTF-8; the text is looked at again only to name a fault.
    if (!nestsWithin(text, maxDepth)) return isValidUTF8(text) ? JSONFault::tooDeep : JSONFault::notUTF8;
    // The parser takes a NUL byte for the end of its input, so JSON followed by a NUL and anything
    // at all would pass; JSON has no place for a raw NUL, so the whole text is refused instead.
    if (text.find('\0') != std::string_view::npos) return isValidUTF8(text) ? JSONFault::notJSON : JSONFault::notUTF8;
    nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), nullptr,
                                                 /*allow_exceptions=*/false,
                                                 /*ignore_comments=*/false);
    if (value.is_discarded()) return isValidUTF8(text) ? JSONFault::notJSON : JSONFault::notUTF8;
    return value;
}

std::optional<nlohmann::json> parseJSONStrict(std::string_view text, int maxDepth) {
    std::variant<nlohmann::json, JSONFault> parsed = parseJSONChecked(text, maxDepth);
    if (auto* value = std::get_if<nlohmann::json>(&parsed)) return std::move(*value);
    return std::nullopt;
}

std::string writeJSONCompact(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string writeJSONPretty(const nlohmann::json& value) {
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quorvanta::core
