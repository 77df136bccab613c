/*
 * Converts the record of last complete scans to and from its JSON text and reads and writes it on
 * disk. `load` reads the file under a size cap and hands the text to `fromJSON`, which parses
 * strictly with a depth limit and turns each value into a time through `decodeDate`. `toJSON`
 * turns each time into a number through `encodeDate`, and `save` writes that text atomically. A
 * date is seconds since 2001-01-01 UTC: `encodeDate` writes an integer when the time has no
 * fraction, else a double.
 */
#include "QuorvantaCore/index/ScanTimes.h"

#include "QuorvantaCore/index/VolumeID.h"
#include "QuorvantaCore/json/JSONText.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/ReadWholeFile.h"

#include <cmath>
#include <optional>

namespace quorvanta::core {
namespace {

using std::chrono::system_clock;

// Far beyond any number of volumes; a larger file is not ours.
constexpr std::size_t kMaxFileBytes = 16u << 20;
// {"times": {...}} nests two levels.
constexpr int kMaxDepth = 2;
// 2001-01-01 00:00:00 UTC in Unix seconds.
constexpr std::int64_t kReferenceDate = 978'307'200;
constexpr std::int64_t kNanos = 1'000'000'000;

// Seconds since the reference date: a whole number when the time has no fraction.
nlohmann::json encodeDate(system_clock::time_point t) {
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    // Floor division, so that the fraction is never negative. For nanos = -1'500'000'000,
    // truncation gives -1 with remainder -500'000'000, so one is taken off: whole -2, fraction
    // 500'000'000.
    const std::int64_t whole = nanos / kNanos - (nanos % kNanos < 0 ? 1 : 0);
    const std::int64_t fraction = nanos - whole * kNanos;
    // A time on a whole second is written as an integer and reads back exactly. For example, Unix
    // second 978'307'260 is written as 60.
    if (fraction == 0) return whole - kReferenceDate;
    return static_cast<double>(whole - kReferenceDate) + static_cast<double>(fraction) / kNanos;
}

// None for a value that is not a number or does not fit the clock.
std::optional<system_clock::time_point> decodeDate(const nlohmann::json& value) {
    if (!value.is_number()) return std::nullopt;
    if (value.is_number_integer()) {
        const bool isUnsigned = value.is_number_unsigned();
        const auto unsignedValue = isUnsigned ? value.get<std::uint64_t>() : 0;
        // An unsigned value above INT64_MAX has no signed form, so it gives none instead of
        // wrapping.
        if (isUnsigned && unsignedValue > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        const std::int64_t since = isUnsigned ? static_cast<std::int64_t>(unsignedValue) : value.get<std::int64_t>();
        std::int64_t unix = 0, nanos = 0;
        // Adding the reference date or scaling to nanoseconds could overflow int64. Such a value
        // gives none, and `fromJSON` then drops the whole record.
        if (__builtin_add_overflow(since, kReferenceDate, &unix) || __builtin_mul_overflow(unix, kNanos, &nanos))
            return std::nullopt;
        return system_clock::time_point(
            std::chrono::duration_cast<system_clock::duration>(std::chrono::nanoseconds(nanos)));
    }
    const double since = value.get<double>();
    // Floor splits a negative value the same way `encodeDate` does: -0.25 gives whole -1 and
    // fraction 0.75 s.
    const double whole = std::floor(since);
    // Within ±2^62 ns of 1970, well inside the clock's range.
    constexpr double kLimit = 4.6e9;
    // The range test runs on the double before the cast to int64, so the cast cannot overflow.
    if (!std::isfinite(since) || whole + kReferenceDate > kLimit || whole + kReferenceDate < -kLimit)
        return std::nullopt;
    const auto seconds = static_cast<std::int64_t>(whole) + kReferenceDate;
    // Rounding can give exactly kNanos; the duration sum then carries it into the next second.
    const auto fraction = static_cast<std::int64_t>(std::llround((since - whole) * kNanos));
    return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(
        std::chrono::seconds(seconds) + std::chrono::nanoseconds(fraction)));
}

}  // namespace

std::filesystem::path ScanTimes::fileURL() { return VolumeID::directory() / fileName; }

ScanTimes ScanTimes::load(const std::filesystem::path& path) {
    const auto bytes = platform::readWholeFile(path, kMaxFileBytes);
    // A file that cannot be read, or exceeds the cap, yields an empty record.
    return bytes ? fromJSON(*bytes) : ScanTimes{};
}

ScanTimes ScanTimes::fromJSON(std::string_view text) {
    const auto json = parseJSONStrict(text, kMaxDepth);
    if (!json || !json->is_object()) return {};
    const auto found = json->find("times");
    if (found == json->end() || !found->is_object()) return {};
    ScanTimes record;
    for (const auto& [key, value] : found->items()) {
        const auto date = decodeDate(value);
        // A single bad value empties the whole record, not just its key.
        if (!date) return {};
        record.times[key] = *date;
    }
    return record;
}

std::string ScanTimes::toJSON() const {
    nlohmann::json dates = nlohmann::json::object();
    for (const auto& [key, date] : times) dates[key] = encodeDate(date);
    return writeJSONCompact(nlohmann::json{{"times", std::move(dates)}});
}

bool ScanTimes::save(const std::filesystem::path& path, std::error_code& failure) const {
    // Mode 0600 makes the file readable and writable by its owner only.
    failure = platform::writeFileAtomically(path, toJSON(), 0600);
    return !failure;
}

bool ScanTimes::save(const std::filesystem::path& path) const {
    std::error_code ignored;
    return save(path, ignored);
}

}  // namespace quorvanta::core
