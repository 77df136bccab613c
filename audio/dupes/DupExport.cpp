/*
 * Turns duplicate groups into export texts. `csv` writes one row per member in the column order of
 * kCsvHeader, `m3u` writes one entry per listed name after filtering members through `listed`, and
 * `surplusBytes` adds up each group's own sum. The helpers above them format numbers without a
 * locale, times in UTC, and playlist labels. No state is shared, and each function only reads the
 * groups.
 */
#include "audio/dupes/DupExport.h"

#include "QuorvantaCore/lang/Tr.h"
#include "QuorvantaCore/util/Csv.h"

#include <charconv>
#include <ctime>

namespace quorvanta::audio::DupExport {

namespace {

// "%.1f" without a locale: never a decimal comma.
std::string oneDecimal(double value) {
    char buffer[64];
    // With fixed notation and precision 1, 245.3 becomes "245.3" whatever the process locale is;
    // the result is the chars written, up to result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    return std::string(buffer, result.ptr);
}

// Unix seconds as "YYYY-MM-DDTHH:MM:SSZ" in UTC.
std::string isoUTC(std::uint32_t seconds) {
    const std::time_t t = seconds;
    std::tm parts{};
    // gmtime_r converts into the caller's own `parts`, so concurrent exports do not share a static
    // result.
    gmtime_r(&t, &parts);
    char buffer[32];
    // The 20 characters of this format fit the 32-byte buffer; `n` leaves out the terminating
    // zero.
    const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return std::string(buffer, n);
}

// Either a CR or an LF would split a playlist line.
bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// The "#EXTINF" label: "artist - title" of the texts present, else the name's last component.
std::string m3uLabel(const DupMember& member, const std::string& name) {
    std::string label;
    if (member.meta) {
        // Artist comes before title, and empty parts are skipped, so only an artist gives just
        // "artist" with no dash.
        for (const std::string* part : {&member.meta->artist, &member.meta->title}) {
            if (part->empty()) continue;
            if (!label.empty()) label += " - ";
            label += *part;
        }
    }
    if (label.empty()) {
        // "/music/a/song.flac" gives "song.flac"; a name without a slash is used whole.
        const std::size_t slash = name.rfind('/');
        label = slash == std::string::npos ? name : name.substr(slash + 1);
    }
    // The label is only shown, so its line breaks are replaced here, while a path with one is left
    // out in m3u.
    for (char& c : label) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return label;
}

bool listed(Which which, bool isKeeper) {
    switch (which) {
        case Which::surplus:
            return !isKeeper;
        case Which::keep:
            return isKeeper;
        case Which::all:
            return true;
    }
    // Reached only by a value outside the three named ones, which then lists nothing.
    return false;
}

}  // namespace

std::string csv(const std::vector<DupGroup>& groups) {
    std::string out = kCsvHeader;
    for (const DupGroup& group : groups) {
        for (std::size_t i = 0; i < group.members.size(); ++i) {
            const DupMember& m = group.members[i];
            out += std::to_string(group.id);
            out += ',';
            out += rawValue(group.kind);
            out += ',';
            // Left empty when `confirmed` is none.
            if (group.confirmed) out += *group.confirmed ? "yes" : "no";
            out += ',';
            out += static_cast<std::int64_t>(i) == group.keep ? "keep" : "surplus";
            out += ',';
            core::appendCsvQuoted(out, m.path);
            out += ',';
            out += std::to_string(m.size);
            out += ',';
            // Without meta, ",," plus the comma below leaves codec, bitrate and duration as three
            // empty fields.
            if (m.meta) {
                out += core::label(m.meta->codec);
                out += ',';
                out += std::to_string(m.meta->bitrateKbps);
                out += ',';
                // 245300 ms gives "245.3".
                out += oneDecimal(m.meta->durationMs / 1000.0);
            } else {
                out += ",,";
            }
            out += ',';
            core::appendCsvQuoted(out, m.meta ? m.meta->artist : std::string_view{});
            out += ',';
            core::appendCsvQuoted(out, m.meta ? m.meta->title : std::string_view{});
            out += ',';
            out += isoUTC(m.mtime);
            out += ',';
            out += std::to_string(m.links);
            out += ',';
            // The other names are joined with tabs into one quoted field, empty when there are
            // none.
            std::string others;
            for (const std::string& name : m.otherNames) {
                if (!others.empty()) others += '\t';
                others += name;
            }
            core::appendCsvQuoted(out, others);
            out += '\n';
        }
    }
    return out;
}

std::string m3u(const std::vector<DupGroup>& groups, Which which) {
    std::string out = "#EXTM3U\n";
    for (const DupGroup& group : groups) {
        for (std::size_t i = 0; i < group.members.size(); ++i) {
            const DupMember& m = group.members[i];
            const bool keeper = static_cast<std::int64_t>(i) == group.keep;
            if (!listed(which, keeper)) continue;
            // The path always comes first, and the other names are added only for the surplus
            // playlist.
            std::vector<const std::string*> names = {&m.path};
            if (which == Which::surplus)
                for (const std::string& name : m.otherNames) names.push_back(&name);
            std::erase_if(names, [](const std::string* name) { return hasLineBreak(*name); });
            // A member whose every name held a line break has no entry at all; names dropped this
            // way also count as unlisted in the warning below.
            if (names.empty()) continue;
            // Removing the names of a surplus file frees its space only when they are all of them.
            if (which == Which::surplus && names.size() < m.links)
                out += "# " +
                       core::tr("Frees no space: only %lld of this file's %lld names are listed",
                                static_cast<long long>(names.size()), static_cast<long long>(m.links)) +
                       "\n";
            // 64-bit: the largest stored duration, 4,294,967,295 ms, would overflow 32 bits.
            const std::int64_t seconds = m.meta ? (std::int64_t{m.meta->durationMs} + 500) / 1000 : -1;
            // Seconds round to nearest, so 1,499 ms gives 1 and 1,500 gives 2; a member without
            // meta gets -1.
            for (const std::string* name : names) {
                out += "#EXTINF:";
                out += std::to_string(seconds);
                out += ',';
                out += m3uLabel(m, *name);
                out += '\n';
                out += *name;
                out += '\n';
            }
        }
    }
    return out;
}

std::uint64_t surplusBytes(const std::vector<DupGroup>& groups) {
    std::uint64_t sum = 0;
    for (const DupGroup& group : groups) sum += group.surplusBytes();
    return sum;
}

}  // namespace quorvanta::audio::DupExport
