// DupExport: the duplicate finder's groups as text for the user: a CSV report with one row per
// member, an extended M3U playlist of the surplus, the kept or all members, and the bytes that
// removing the surplus would free. Stateless; writing the text to a file is the caller's job.
//
// Paths go into both texts as their raw bytes (Linux names need not be UTF-8), so that every
// playlist line names the real file. The CSV quotes path, artist, title and other_names (RFC
// 4180), so any byte may appear in them. A playlist line cannot hold a line break: a name that
// holds one is left out of the M3U, and line breaks in a label become spaces.
//
// A member is one file, which may have several names (hard links). The CSV's last two columns,
// after the twelve that scripts read, say so: `links` is the file's link count and `other_names`
// its other names among the searched volumes, separated by tabs (empty for none). The surplus
// playlist lists every name of each surplus file, since only removing all of them frees its
// space; before the names of a file that has more names than it lists (names outside the
// searched volumes), which frees nothing whatever is removed here, a comment line says so.
#pragma once

#include "audio/dupes/DupModel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorvanta::audio::DupExport {

// Raw values are stable.
enum class Which : int {
    surplus = 0,  // every member except the keeper, each under all its names
    keep = 1,     // only the keeper
    all = 2,      // every member
};

inline constexpr const char* kCsvHeader =
    "group,kind,confirmed,keep,path,size_bytes,codec,bitrate_kbps,duration_s,artist,title,modified,links,"
    "other_names\n";

std::string csv(const std::vector<DupGroup>& groups);
std::string m3u(const std::vector<DupGroup>& groups, Which which);
// The bytes that removing the surplus frees (DupGroup::surplusBytes of each group).
std::uint64_t surplusBytes(const std::vector<DupGroup>& groups);

}  // namespace quorvanta::audio::DupExport
