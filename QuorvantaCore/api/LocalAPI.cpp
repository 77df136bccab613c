/*
 * Turns one request line into one reply line. handle catches every exception. handleRequest checks
 * the size, parses and classifies a failed parse, and dispatches on "op". For a search it
 * validates "query" and "limit", parses the query and asks the back-end. Every reply, success or
 * error, goes through encode, which builds a JSON object from the Response's set members. The
 * toJSON and FromJSON pairs convert the records each way, and the readers refuse any member of the
 * wrong type or range.
 */
#include "QuorvantaCore/api/LocalAPI.h"

#include "QuorvantaCore/content/ContentUnavailable.h"
#include "QuorvantaCore/json/JSONText.h"
#include "QuorvantaCore/query/Calendar.h"
#include "QuorvantaCore/query/QueryParser.h"

#include <chrono>
#include <exception>
#include <limits>
#include <new>
#include <string>
#include <type_traits>
#include <variant>

namespace quorvanta::core::LocalAPI {
namespace {

constexpr std::string_view kTooLarge = "request too large";
constexpr std::string_view kNotAnObject = "expected a JSON object with \"op\"";
constexpr std::string_view kNotUTF8 = "request is not valid UTF-8";
constexpr std::string_view kNotJSON = "request is not valid JSON";
constexpr std::string_view kTooDeep = "request nests deeper than 64 levels";
static_assert(kJSONMaxDepth == 64, "the text above names the bound");
constexpr std::string_view kUnknownOp = "unknown op (supported: status, search)";
constexpr std::string_view kQueryNotString = "\"query\" must be a string";
constexpr std::string_view kQueryTooLong = "query too long";
constexpr std::string_view kBadLimit = "\"limit\" must be a positive integer";
// These are fixed bytes, with the keys in the order encode would sort them. They are returned when
// building a reply itself runs out of memory.
constexpr std::string_view kOutOfMemoryReply = "{\"error\":\"out of memory\",\"ok\":false}";
constexpr std::string_view kFailedWithoutWords = "internal error";

// A default Response has ok false, so the reply is {"error":<text>,"ok":false}.
std::string errorReply(std::string_view text) {
    Response response;
    response.error = std::string(text);
    return encode(response);
}

// The "limit" member: 50 when absent, else a number or boolean whose integer value (fraction cut
// toward zero, true 1, false 0) is at least 1, capped at 200. A float is compared as a double
// before any conversion, so 1e300 is capped rather than converted out of range.
std::optional<std::int64_t> readLimit(const nlohmann::json& request) {
    const auto it = request.find("limit");
    if (it == request.end()) return defaultLimit;
    const nlohmann::json& limit = *it;
    if (limit.is_boolean()) {
        if (limit.get<bool>()) return 1;
        return std::nullopt;
    }
    if (limit.is_number_unsigned()) {
        const auto value = limit.get<std::uint64_t>();
        if (value < 1) return std::nullopt;
        return value > static_cast<std::uint64_t>(maxLimit) ? maxLimit : static_cast<std::int64_t>(value);
    }
    if (limit.is_number_integer()) {
        const auto value = limit.get<std::int64_t>();
        if (value < 1) return std::nullopt;
        return value > maxLimit ? maxLimit : value;
    }
    if (limit.is_number_float()) {
        const double value = limit.get<double>();
        // The comparison is negated so that a NaN, which compares false with everything, is
        // refused too. Here 2.9 becomes 2 by the cast below, and 0.5 is refused.
        if (!(value >= 1)) return std::nullopt;
        if (value > static_cast<double>(maxLimit)) return maxLimit;
        return static_cast<std::int64_t>(value);
    }
    return std::nullopt;
}

// Volume counts are added in order. An addition that would overflow pins the sum to the int64
// bound on the side of the entry that overflowed, and the remaining volumes are added to that.
std::int64_t saturatingSum(const std::vector<Volume>& volumes) {
    std::int64_t sum = 0;
    for (const Volume& volume : volumes) {
        if (__builtin_add_overflow(sum, volume.entries, &sum)) {
            sum = volume.entries > 0 ? std::numeric_limits<std::int64_t>::max()
                                     : std::numeric_limits<std::int64_t>::min();
        }
    }
    return sum;
}

// Stores a member into `out` only when it has the matching JSON type and fits T. Strings and
// booleans must be exactly that type. Unsigned targets take only non-negative integers up to T's
// maximum, so 5000000000 is refused for a uint32_t. Signed targets take integers. A float is never
// taken for a number.
template <typename T>
bool readMember(const nlohmann::json& object, const char* key, T& out) {
    const auto it = object.find(key);
    if (it == object.end()) return false;
    if constexpr (std::is_same_v<T, std::string>) {
        if (!it->is_string()) return false;
        out = it->get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!it->is_boolean()) return false;
        out = it->get<bool>();
    } else if constexpr (std::is_unsigned_v<T>) {
        if (!it->is_number_unsigned()) return false;  // non-negative integers parse as unsigned
        const auto value = it->get<std::uint64_t>();
        if (value > std::numeric_limits<T>::max()) return false;
        out = static_cast<T>(value);
    } else {
        if (it->is_number_integer() && !it->is_number_unsigned()) {
            out = it->get<std::int64_t>();
        } else if (it->is_number_unsigned()) {
            const auto value = it->get<std::uint64_t>();
            if (value > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
            out = static_cast<T>(value);
        } else {
            return false;
        }
    }
    return true;
}

// The error text of a request that is not JSON: what is wrong with it. An empty request (or one
// of white space only) holds no JSON at all and is told what was expected.
std::string_view faultText(std::string_view bytes, JSONFault fault) {
    switch (fault) {
        case JSONFault::notUTF8:
            return kNotUTF8;
        case JSONFault::tooDeep:
            return kTooDeep;
        case JSONFault::notJSON:
            break;
    }
    return bytes.find_first_not_of(" \t\r\n") == std::string_view::npos ? kNotAnObject : kNotJSON;
}

std::string handleRequest(std::string_view bytes, const Backend& backend) {
    // The size bound is checked on the raw bytes before parsing, so an oversize request is never
    // parsed.
    if (bytes.size() > maxRequestBytes) return errorReply(kTooLarge);
    const std::variant<nlohmann::json, JSONFault> parsed = parseJSONChecked(bytes);
    if (const auto* fault = std::get_if<JSONFault>(&parsed)) return errorReply(faultText(bytes, *fault));
    const nlohmann::json& request = std::get<nlohmann::json>(parsed);
    // A JSON array, a number and an object without a string "op" all get the same kNotAnObject
    // text.
    if (!request.is_object()) return errorReply(kNotAnObject);
    const auto op = request.find("op");
    if (op == request.end() || !op->is_string()) return errorReply(kNotAnObject);

    const auto& opName = op->get_ref<const std::string&>();
    if (opName == "status") {
        Response response;
        response.ok = true;
        response.volumes = backend.volumes();
        // entries is the total of every volume's count, saturated rather than wrapped.
        response.entries = saturatingSum(*response.volumes);
        return encode(response);
    }
    if (opName != "search") return errorReply(kUnknownOp);

    const auto queryMember = request.find("query");
    if (queryMember == request.end() || !queryMember->is_string()) return errorReply(kQueryNotString);
    const auto& text = queryMember->get_ref<const std::string&>();
    // The limit counts bytes, not characters: 400 three-byte characters make 1200 bytes, which is
    // too long.
    if (text.size() > maxQueryBytes) return errorReply(kQueryTooLong);
    const std::optional<std::int64_t> limit = readLimit(request);
    if (!limit) return errorReply(kBadLimit);

    Query query;
    try {
        // The time and calendar are taken per request, so the parse depends on when the request
        // comes.
        query = QueryParser::parse(text, std::chrono::system_clock::now(), Calendar::current());
    } catch (const QueryError& error) {
        return errorReply(error.description());
    }

    SearchResult found;
    try {
        // Only ContentUnavailable becomes a reply here. Any other exception from the back-end
        // leaves handleRequest and is answered by handle.
        found = backend.search(query, *limit);
    } catch (const ContentUnavailable& unavailable) {
        // Never an empty success for a search that could not look.
        return errorReply(unavailable.what());
    }
    Response response;
    response.ok = true;
    response.query = text;
    response.total = found.total;
    // total counts every hit, while shown counts the rows returned, which is at most the limit.
    // For example, 500 hits with limit 50 give total 500 and shown 50.
    response.shown = static_cast<std::int64_t>(found.rows.size());
    response.results = std::move(found.rows);
    return encode(response);
}

}  // namespace

std::string handle(std::string_view request, const Backend& backend) {
    // A back-end that fails (the application shutting down, memory running out, a closure that
    // throws) is answered with its failure's words: never a success, never an exception into the
    // server, never an error reply without a text.
    try {
        return handleRequest(request, backend);
    } catch (const std::bad_alloc&) {
        // bad_alloc gets the fixed reply rather than errorReply, which would build a JSON value
        // again.
        return std::string(kOutOfMemoryReply);
    } catch (const std::exception& failure) {
        const std::string_view words = failure.what();
        return errorReply(words.empty() ? kFailedWithoutWords : words);
    } catch (...) {
        return errorReply(kFailedWithoutWords);
    }
}

nlohmann::json toJSON(const Row& row) {
    return {{"path", row.path}, {"name", row.name}, {"kind", row.kind}, {"size", row.size}, {"modified", row.modified}};
}

nlohmann::json toJSON(const Volume& volume) {
    return {{"name", volume.name},
            {"root", volume.root},
            {"entries", volume.entries},
            {"scanning", volume.scanning},
            {"offline", volume.offline}};
}

// All five members must be present with the right types. One missing or out of range, such as a
// negative size, gives none for the whole row.
std::optional<Row> rowFromJSON(const nlohmann::json& value) {
    Row row;
    if (!value.is_object() || !readMember(value, "path", row.path) || !readMember(value, "name", row.name) ||
        !readMember(value, "kind", row.kind) || !readMember(value, "size", row.size) ||
        !readMember(value, "modified", row.modified)) {
        return std::nullopt;
    }
    return row;
}

// entries is read as a signed integer, so a negative count is accepted, while scanning and offline
// must be JSON booleans, not 0 or 1.
std::optional<Volume> volumeFromJSON(const nlohmann::json& value) {
    Volume volume;
    if (!value.is_object() || !readMember(value, "name", volume.name) || !readMember(value, "root", volume.root) ||
        !readMember(value, "entries", volume.entries) || !readMember(value, "scanning", volume.scanning) ||
        !readMember(value, "offline", volume.offline)) {
        return std::nullopt;
    }
    return volume;
}

// ok is always written. Every other member appears only when its optional is set, so an error
// reply carries just error and ok.
std::string encode(const Response& response) {
    try {
        nlohmann::json out = nlohmann::json::object();
        out["ok"] = response.ok;
        if (response.error) out["error"] = *response.error;
        if (response.volumes) {
            nlohmann::json list = nlohmann::json::array();
            for (const Volume& volume : *response.volumes) list.push_back(toJSON(volume));
            out["volumes"] = std::move(list);
        }
        if (response.entries) out["entries"] = *response.entries;
        if (response.query) out["query"] = *response.query;
        if (response.total) out["total"] = *response.total;
        if (response.shown) out["shown"] = *response.shown;
        if (response.results) {
            nlohmann::json list = nlohmann::json::array();
            for (const Row& row : *response.results) list.push_back(toJSON(row));
            out["results"] = std::move(list);
        }
        return writeJSONCompact(out);
    } catch (...) {
        // Writing cannot fail on any value (ill-formed UTF-8 is replaced): only memory can run out.
        return std::string(kOutOfMemoryReply);
    }
}

}  // namespace quorvanta::core::LocalAPI
