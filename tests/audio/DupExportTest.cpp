/*
 * Tests DupExport's CSV and M3U text for duplicate groups, along with how much space removing
 * surplus members would free. Groups are built by hand from member() and facts(): `keep` indexes
 * the kept member, and all other members are surplus. CSV output is checked character for
 * character and also read back field by field. Playlists are checked for which members each Which
 * selection lists, how each entry is titled, and for paths that a single line cannot hold. Files
 * with several hard-link names show how `links` and otherNames affect the CSV, the surplus
 * playlist and surplusBytes.
 */
#include "audio/dupes/DupExport.h"
#include "tests/support/CsvReader.h"
#include "tests/support/LanguageScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace quorvanta::audio {
namespace {

using quorvanta::test::readCsv;
using Rows = quorvanta::test::CsvRows;

// The codec and bitrate are fixed, so rows differ only in the artist, title and duration.
core::AudioMeta facts(std::string artist, std::string title, std::uint32_t durationMs) {
    core::AudioMeta m;
    m.codec = core::AudioCodec::mp3;
    m.bitrateKbps = 320;
    m.durationMs = durationMs;
    m.artist = std::move(artist);
    m.title = std::move(title);
    return m;
}

// Leaving meta empty shows how output looks without metadata: empty codec, bitrate and duration in
// the CSV, and -1 with the file name in the playlist.
DupMember member(std::string path, std::uint64_t size, std::uint32_t mtime,
                 std::optional<core::AudioMeta> meta = std::nullopt) {
    DupMember m;
    m.path = std::move(path);
    m.size = size;
    m.mtime = mtime;
    m.meta = std::move(meta);
    return m;
}

TEST(DupExport, CsvGoldenText) {
    DupGroup identical;
    identical.id = 1;
    identical.members = {member("/m/a \"live\".mp3", 4000, 0, facts("Band", "Song, Part 1", 1499)),
                         member("/m/b.mp3", 4000, 1'700'000'000)};
    identical.keep = 0;
    DupGroup song;
    song.id = 2;
    song.kind = DupKind::sameSong;
    song.confirmed = true;
    core::AudioMeta flac = facts("", "Only Title", 1500);
    flac.codec = core::AudioCodec::flac;
    flac.bitrateKbps = 900;
    song.members = {member("/m/c.mp3", 10, 1, facts("X", "Y", 0)), member("/m/c.flac", 20, 4'294'967'295u, flac)};
    song.keep = 1;

    // Worked values: 1499 ms and 1500 ms both print as 1.5, and 0 ms as 0.0. mtime 1'700'000'000
    // is 2023-11-14T22:13:20Z, and 4294967295 is 2106-02-07T06:28:15Z. Quotes in a path are
    // doubled. confirmed is blank for identical groups and "yes" for a confirmed sameSong group.
    // Members built without links show 1.
    EXPECT_EQ(
        DupExport::csv({identical, song}),
        "group,kind,confirmed,keep,path,size_bytes,codec,bitrate_kbps,duration_s,artist,title,modified,links,"
        "other_names\n"
        "1,identical,,keep,\"/m/a \"\"live\"\".mp3\",4000,MP3,320,1.5,\"Band\",\"Song, Part 1\",1970-01-01T00:00:00Z,"
        "1,\"\"\n"
        "1,identical,,surplus,\"/m/b.mp3\",4000,,,,\"\",\"\",2023-11-14T22:13:20Z,1,\"\"\n"
        "2,sameSong,yes,surplus,\"/m/c.mp3\",10,MP3,320,0.0,\"X\",\"Y\",1970-01-01T00:00:01Z,1,\"\"\n"
        "2,sameSong,yes,keep,\"/m/c.flac\",20,FLAC,900,1.5,\"\",\"Only Title\",2106-02-07T06:28:15Z,1,\"\"\n");
    song.confirmed = false;
    EXPECT_NE(DupExport::csv({song}).find("\n2,sameSong,no,surplus,"), std::string::npos);
    // With no groups, the CSV is only the header.
    EXPECT_EQ(DupExport::csv({}), DupExport::kCsvHeader);
}

// Commas, quotes, LF, CRLF and a byte that is not UTF-8 must all come back unchanged through
// readCsv. For reference, 61'234 ms prints as 61.2, and mtime 86400 is 1970-01-02.
TEST(DupExport, CsvReadsBackFieldForField) {
    const std::string awkward[] = {
        "/m/\"quoted\"/a,b.mp3", "/m/line\nbreak.mp3", "/m/crlf\r\n.mp3", "/m/\xFF raw bytes.mp3", "/m/plain.mp3",
    };
    DupGroup group;
    group.id = 7;
    for (const std::string& path : awkward)
        group.members.push_back(member(path, 2048, 86400, facts("A, \"B\"", "line one\nline two", 61'234)));
    group.keep = 4;
    const Rows rows = readCsv(DupExport::csv({group}));
    // The header plus five member rows.
    ASSERT_EQ(rows.size(), std::size(awkward) + 1);
    EXPECT_EQ(rows[0].size(), 14u);
    for (std::size_t i = 0; i < std::size(awkward); ++i) {
        const std::vector<std::string> expected = {"7",
                                                   "identical",
                                                   "",
                                                   i == 4 ? "keep" : "surplus",
                                                   awkward[i],
                                                   "2048",
                                                   "MP3",
                                                   "320",
                                                   "61.2",
                                                   "A, \"B\"",
                                                   "line one\nline two",
                                                   "1970-01-02T00:00:00Z",
                                                   "1",
                                                   ""};
        EXPECT_EQ(rows[i + 1], expected) << "member " << i;
    }
}

TEST(DupExport, M3uGoldenTextAndSelection) {
    DupGroup a;
    a.id = 1;
    a.members = {member("/m/keep.flac", 30, 0, facts("Artist", "Title", 1499)),
                 member("/m/dir/second.mp3", 20, 0, facts("", "Title Only", 1500)), member("/m/third.mp3", 10, 0)};
    a.keep = 0;
    DupGroup b;
    b.id = 2;
    b.members = {member("/n/x.mp3", 5, 0, facts("", "", 4'294'967'295u)), member("/n/y.mp3", 5, 0)};
    b.keep = 1;

    // EXTINF seconds round: 1500 ms gives 2, and 4294967295 ms gives 4294967. With no metadata, or
    // an empty artist and title, the entry shows -1 or the seconds with the file name. A title
    // alone is shown by itself.
    EXPECT_EQ(DupExport::m3u({a, b}, DupExport::Which::surplus),
              "#EXTM3U\n"
              "#EXTINF:2,Title Only\n/m/dir/second.mp3\n"
              "#EXTINF:-1,third.mp3\n/m/third.mp3\n"
              "#EXTINF:4294967,x.mp3\n/n/x.mp3\n");
    // keep lists only each group's keeper. When artist and title are both present they read
    // "Artist - Title", and 1499 ms gives 1.
    EXPECT_EQ(DupExport::m3u({a, b}, DupExport::Which::keep),
              "#EXTM3U\n"
              "#EXTINF:1,Artist - Title\n/m/keep.flac\n"
              "#EXTINF:-1,y.mp3\n/n/y.mp3\n");
    const std::string all = DupExport::m3u({a, b}, DupExport::Which::all);
    // The header line plus two lines for each of the five members.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 1 + 2 * 5);
    EXPECT_EQ(DupExport::m3u({}, DupExport::Which::all), "#EXTM3U\n");
}

TEST(DupExport, M3uLinesNeverBreakOnNewlines) {
    // A playlist line cannot name a file whose path holds a line break: such a member is left
    // out rather than written as two lines naming other files.
    DupGroup group;
    group.id = 1;
    group.members = {member("/m/ok.mp3", 1, 0, facts("Art\nist", "Ti\rtle", 1000)),
                     member("/m/evil\n/etc/passwd", 1, 0), member("/m/\xFF.mp3", 1, 0)};
    group.keep = 0;
    // Line breaks in tags become spaces. The path holding a line break is left out, while a path
    // with a byte that is not UTF-8 is written as is.
    EXPECT_EQ(DupExport::m3u({group}, DupExport::Which::all),
              "#EXTM3U\n#EXTINF:1,Art ist - Ti tle\n/m/ok.mp3\n#EXTINF:-1,\xFF.mp3\n/m/\xFF.mp3\n");
}

// A member is one file, which may have several names. The CSV gives its link count and its other
// names; the surplus playlist lists every name of a surplus file, and says so before a file that
// has more names than it can list: removing those frees nothing.
TEST(DupExport, FilesOfSeveralNames) {
    // The "Frees no space" comment is compared as English text.
    quorvanta::test::LanguageScope english;
    auto named = [](std::string path, std::uint64_t size, std::uint64_t links, std::vector<std::string> others) {
        DupMember m = member(std::move(path), size, 0);
        m.links = links;
        m.otherNames = std::move(others);
        return m;
    };
    DupGroup group;
    group.id = 3;
    group.members = {
        named("/a/x.mp3", 100, 2, {"/a/x-hard.mp3"}),                   // kept, all names seen
        named("/b/x.mp3", 100, 1, {}),                                  // one name: frees 100
        named("/c/y.mp3", 100, 3, {"/c/y2.mp3"}),                       // a name outside: frees nothing
        named("/e/w.mp3", 100, 3, {"/e/w2.mp3", "/e/w 3, \"x\".mp3"}),  // every name seen: frees 100
        named("/d/z.mp3", 100, 2, {"/d/line\nbreak.mp3"}),              // a name no playlist line can hold
    };
    group.keep = 0;

    // Column 12 holds the link count and column 13 the other names joined by tabs, quoted where
    // needed.
    const Rows rows = readCsv(DupExport::csv({group}));
    ASSERT_EQ(rows.size(), 6u);
    const std::vector<std::pair<std::string, std::string>> linksAndOthers = {{"2", "/a/x-hard.mp3"},
                                                                             {"1", ""},
                                                                             {"3", "/c/y2.mp3"},
                                                                             {"3", "/e/w2.mp3\t/e/w 3, \"x\".mp3"},
                                                                             {"2", "/d/line\nbreak.mp3"}};
    for (std::size_t i = 0; i < linksAndOthers.size(); ++i) {
        ASSERT_EQ(rows[i + 1].size(), 14u) << "member " << i;
        EXPECT_EQ(rows[i + 1][4], group.members[i].path);
        EXPECT_EQ(std::make_pair(rows[i + 1][12], rows[i + 1][13]), linksAndOthers[i]) << "member " << i;
    }

    // /c/y.mp3 has 3 links but only 2 known names, so a comment says it frees nothing. /e/w.mp3
    // has all 3 names known, so it gets no comment. /d/z.mp3 has a second name with a line break,
    // which the playlist omits, hence "1 of 2".
    EXPECT_EQ(DupExport::m3u({group}, DupExport::Which::surplus),
              "#EXTM3U\n"
              "#EXTINF:-1,x.mp3\n/b/x.mp3\n"
              "# Frees no space: only 2 of this file's 3 names are listed\n"
              "#EXTINF:-1,y.mp3\n/c/y.mp3\n"
              "#EXTINF:-1,y2.mp3\n/c/y2.mp3\n"
              "#EXTINF:-1,w.mp3\n/e/w.mp3\n"
              "#EXTINF:-1,w2.mp3\n/e/w2.mp3\n"
              "#EXTINF:-1,w 3, \"x\".mp3\n/e/w 3, \"x\".mp3\n"
              "# Frees no space: only 1 of this file's 2 names are listed\n"
              "#EXTINF:-1,z.mp3\n/d/z.mp3\n");
    EXPECT_EQ(DupExport::m3u({group}, DupExport::Which::keep), "#EXTM3U\n#EXTINF:-1,x.mp3\n/a/x.mp3\n")
        << "the keeper under its own path";
    const std::string all = DupExport::m3u({group}, DupExport::Which::all);
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 1 + 2 * 5) << "one entry per member";
    // 100 each for /b, /e and /d. /d counts because all its names are known, even though one
    // cannot go into a playlist. /c frees nothing, since one of its names lies outside.
    EXPECT_EQ(group.surplusBytes(), 300u) << "the two one-name files, the file of three seen names and the one "
                                             "whose second name only a playlist cannot hold";
    group.keep = 2;
    // With /c kept, /a (2 links, both names known), /b, /e and /d each free 100.
    EXPECT_EQ(group.surplusBytes(), 400u) << "the file with a name outside kept: every other one frees its bytes";
}

TEST(DupExport, SurplusBytes) {
    DupGroup three;
    three.members = {member("/a", 10, 0), member("/b", 20, 0), member("/c", 30, 0)};
    three.keep = 1;
    // Only non-keepers count: 10 + 30 = 40.
    EXPECT_EQ(three.surplusBytes(), 40u);
    EXPECT_EQ(DupExport::surplusBytes({three}), 40u);
    DupGroup huge;
    huge.members = {member("/x", 1ull << 62, 0), member("/y", 1ull << 62, 0), member("/z", 1ull << 62, 0)};
    huge.keep = 0;
    // Two surplus members of 2^62 bytes sum to 2^63, and adding 40 still fits in 64 bits.
    EXPECT_EQ(DupExport::surplusBytes({three, huge}), (1ull << 63) + 40);
    EXPECT_EQ(DupExport::surplusBytes({}), 0u);
}

}  // namespace
}  // namespace quorvanta::audio
