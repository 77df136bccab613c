// The dupes command end to end: the built tool over a tree of WAV files, checked against b3sum,
// a snapshot saved in-process, and the export files read back.
#include "QuorvantaCore/index/VolumeIndex.h"
#include "QuorvantaCore/text/Grapheme.h"
#include "tests/quorvanta_cli/CliRun.h"
#include "tests/quorvanta_cli/PcmFiles.h"
#include "tests/support/CsvReader.h"
#include "tests/support/SeededBytes.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace quorvanta::cli {
namespace {

namespace fs = std::filesystem;
using quorvanta::test::readFile;
using quorvanta::test::RunResult;
using quorvanta::test::TempDir;
using test::lines;
using test::runCli;

// Three identical WAV files (one of them behind a path of more than 150 characters with
// multi-byte characters around where its last 100 characters begin), one of another length, and
// a text file.
struct Tree {
    TempDir dir;
    // The scan root handed to --volume; other.wav and notes.txt lie under it too, so they count as
    // entries even though they never join a group.
    fs::path root = dir / "music";
    // Kept apart from copies so the test can check that its printed tail really cuts the path.
    fs::path longPath;
    // Holds only the three identical files, in write order; the playlist check matches listed
    // paths against these.
    std::vector<fs::path> copies;

    Tree() {
        // One string is written to three paths, so the three files are byte-identical and form the
        // single identical group.
        const std::string wav = test::wavFile(8000, 1, 0.5);  // 8,044 bytes
        copies.push_back(dir.write("music/a/song.wav", wav));
        copies.push_back(dir.write("music/b/song copy.wav", wav));
        std::string deep = "music/";
        // Five nested directory levels, each adding multi-byte characters, push the path past 150
        // characters, so a 100-grapheme tail has to start partway through it.
        for (int i = 0; i < 5; ++i) deep += "\u00e9t\u00e9 \u266b dossier " + std::to_string(i) + "/";
        longPath = dir.write(deep + "\u00e9\u00e9\u00e9 song.wav", wav);
        copies.push_back(longPath);
        // Different bytes give this file its own digest, so b3sumGroups drops it as a group of
        // one.
        dir.write("music/other.wav", test::wavFile(8000, 1, 0.7));
        // Not a .wav, so b3sumGroups never hashes it, but entries() still counts it.
        dir.write("music/notes.txt", "not audio");
    }
};

// Counts every entry below root plus one for root itself. For the Tree: a, song.wav, b, song
// copy.wav, five nested dirs, the deep file, other.wav and notes.txt make 12, plus the root gives
// 13, the number the header must show.
std::size_t entries(const fs::path& root) {
    std::size_t n = 1;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) ++n;
    return n;
}

// Files with equal BLAKE3 digests and sizes: the groups of identical files, as b3sum sees them.
std::map<std::string, std::set<std::string>> b3sumGroups(const fs::path& root) {
    // Collect the .wav paths first, then hash each one with a separate b3sum run.
    std::vector<fs::path> wavs;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().extension() == ".wav") wavs.push_back(e.path());
    std::map<std::string, std::set<std::string>> groups;
    for (const fs::path& wav : wavs) {
        // With --no-names b3sum prints only the digest, so its output alone can key the group.
        const RunResult digest = quorvanta::test::runProgram("/usr/bin/b3sum", {"--no-names", wav.string()});
        EXPECT_EQ(digest.status, 0) << digest.err;
        // The key joins digest and size, so files share a group only when both match.
        groups[digest.out + std::to_string(fs::file_size(wav))].insert(wav.string());
    }
    // A file with no twin is not a duplicate. For the Tree this leaves one group of the three
    // copies.
    std::erase_if(groups, [](const auto& g) { return g.second.size() < 2; });
    return groups;
}

TEST(CliDupes, IdenticalFilesAgainstB3sum) {
    Tree t;
    // No --stages or --threads is given, so the header shows the defaults [1, 2, 3, 4] and 4.
    const RunResult result = runCli({"dupes", "--volume", t.root.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> out = lines(result.out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0],
              "volumes: " + std::to_string(entries(t.root)) + " entries, audio rows 0; stages [1, 2, 3, 4]; threads 4");

    const auto oracle = b3sumGroups(t.root);
    // The oracle must itself find exactly one group of three before the tool's output is judged
    // against it.
    ASSERT_EQ(oracle.size(), 1u);
    const std::set<std::string>& members = oracle.begin()->second;
    ASSERT_EQ(members.size(), 3u);
    const std::uint64_t size = fs::file_size(t.copies[0]);
    char surplus[32];
    // The surplus is two copies' bytes. With 8,044-byte files, 2 × 8044 / 1e9 = 0.000016088,
    // printed as "0.00 GB".
    std::snprintf(surplus, sizeof surplus, "%.2f GB", 2.0 * static_cast<double>(size) / 1e9);
    const std::string resultLine = "RESULT: identical groups 1 (2 surplus copies, " + std::string(surplus) +
                                   ") · same-song groups 0 (0 surplus, 0.00 GB)";
    const auto at = std::find(out.begin(), out.end(), resultLine);
    ASSERT_NE(at, out.end()) << result.out;

    // The group: its header, then one member line per file, the keeper marked once.
    ASSERT_EQ(out.end() - at, 5) << result.out;
    EXPECT_EQ(at[1], "  [identical] 3 files, surplus " + std::string(surplus));
    // KEEP is padded to seven characters to line up with "surplus". Then comes the size in bytes,
    // a bitrate of 0 kbit, and the shown path, captured as group 2.
    const std::regex member("    (KEEP   |surplus) " + std::to_string(size) + " B  0 kbit  (.*)");
    int keepers = 0;
    std::set<std::string> tails;
    for (int i = 2; i < 5; ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(at[i], m, member)) << at[i];
        // The comparison yields a bool, which adds 0 or 1.
        keepers += m[1] == "KEEP   ";
        tails.insert(m[2]);
    }
    EXPECT_EQ(keepers, 1);
    std::set<std::string> expectedTails;
    // Expected tails come from b3sum's paths cut the same way, so each displayed path must be the
    // last 100 graphemes of a real member.
    for (const std::string& path : members) expectedTails.insert(std::string(core::text::graphemeSuffix(path, 100)));
    EXPECT_EQ(tails, expectedTails);
    const std::string longTail(core::text::graphemeSuffix(t.longPath.string(), 100));
    // The long path's tail must be a true cut: 100 graphemes, fewer bytes than the whole path, and
    // starting on a UTF-8 lead byte, since continuation bytes match 10xxxxxx (& 0xC0 == 0x80).
    EXPECT_EQ(core::text::graphemeCount(longTail), 100u);
    EXPECT_TRUE(tails.contains(longTail));
    EXPECT_LT(longTail.size(), t.longPath.string().size());
    EXPECT_NE(static_cast<unsigned char>(longTail[0]) & 0xC0, 0x80u) << "the tail starts inside a character";
}

TEST(CliDupes, StageLists) {
    Tree t;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"3,1", "[1, 3]"}, {"0,6,x", "[]"}, {"5,4, 2,2", "[2, 4, 5]"}, {"", "[]"}};
    for (const auto& [list, shown] : cases) {
        const RunResult result = runCli({"dupes", "--volume", t.root.string(), "--stages", list, "--threads", "2"});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(result.out.starts_with("volumes: ")) << result.out;
        // Only the header's tail is checked, since entry counts don't matter here; the given
        // thread count is echoed.
        EXPECT_NE(lines(result.out)[0].find("; stages " + shown + "; threads 2"), std::string::npos) << list << "\n"
                                                                                                     << result.out;
    }
}

TEST(CliDupes, SnapshotsComeFirstAndExports) {
    Tree t;
    TempDir other;
    // The live volume holds one unrelated WAV, so any group must come from the snapshot.
    other.write("x/one.wav", test::wavFile(8000, 1, 0.3));
    const fs::path snapshot = other / "music.idx";
    {
        // The block ends the in-process index before the tool is run on the saved snapshot.
        const auto index = core::VolumeIndex::scanned({t.root.string()}, 2);
        core::SnapshotInfo info;
        info.root = t.root.string();
        ASSERT_TRUE(index->save(snapshot.string(), info));
    }
    const fs::path csv = other / "groups.csv", m3u = other / "surplus.m3u";
    // The volume is named before the snapshot on the command line. The header still lists the
    // snapshot's tree (13 entries) first and the volume (root plus one.wav, 2 entries) after it.
    const RunResult result = runCli({"dupes", "--volume", (other / "x").string(), "--snapshot", snapshot.string(),
                                     "--csv", csv.string(), "--m3u", m3u.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(lines(result.out)[0],
              "volumes: " + std::to_string(entries(t.root)) +
                  " entries, audio rows 0 | 2 entries, audio rows 0; stages [1, 2, 3, 4]; threads 4");
    EXPECT_NE(result.out.find("RESULT: identical groups 1 (2 surplus copies"), std::string::npos) << result.out;
    // Each export reports its own success, and these are the last lines of output.
    EXPECT_TRUE(result.out.ends_with("csv: true\nm3u: true\n")) << result.out;

    const std::vector<std::string> rows = lines(readFile(csv));
    // One header row plus one row per member of the single group.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0],
              "group,kind,confirmed,keep,path,size_bytes,codec,bitrate_kbps,duration_s,artist,title,modified,links,"
              "other_names");
    // The playlist names the two surplus copies, each after its #EXTINF line.
    std::set<std::string> listed;
    // Lines starting with '#' are playlist directives, such as #EXTINF; every other non-empty line
    // is a path.
    for (const std::string& line : lines(readFile(m3u)))
        if (!line.empty() && line[0] != '#') listed.insert(line);
    EXPECT_EQ(listed.size(), 2u);
    for (const std::string& path : listed)
        EXPECT_TRUE(std::find(t.copies.begin(), t.copies.end(), fs::path(path)) != t.copies.end()) << path;

    // A .txt target is refused: status 1, "csv: false" on stdout, the reason on stderr, and no
    // file is created.
    const RunResult refused = runCli({"dupes", "--volume", t.root.string(), "--csv", (other / "out.txt").string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.out.ends_with("csv: false\n")) << refused.out;
    EXPECT_TRUE(refused.err.ends_with("quorvanta-cli: cannot write " + (other / "out.txt").string() +
                                      ": exports are written only as .csv, .tsv, .m3u or .m3u8 files\n"))
        << refused.err;
    EXPECT_FALSE(fs::exists(other / "out.txt"));
}

// A copy of a file that has a second name: the linked file is kept and its other name listed under
// it; the copy is the surplus, and only its bytes are reclaimable. The CSV and the playlist agree.
TEST(CliDupes, AFileOfTwoNamesIsOneMemberThatNamesTheOther) {
    TempDir dir;
    // 5,000,000 / 1e9 = 0.005 GB of surplus, which prints as "0.01 GB".
    const std::string bytes = quorvanta::test::seededBytes(5'000'000, 3);
    const fs::path original = dir.write("tree/a/x.bin", bytes);
    const fs::path hard = dir / "tree/a/x-hard.bin";
    // The hard link gives one file a second name. The tool must treat it as one member, not as a
    // duplicate of itself.
    fs::create_hard_link(original, hard);
    const fs::path copy = dir.write("tree/b/x.bin", bytes);
    const fs::path csv = dir / "groups.csv", m3u = dir / "surplus.m3u";
    const RunResult result = runCli(
        {"dupes", "--volume", (dir / "tree").string(), "--ext", "bin", "--csv", csv.string(), "--m3u", m3u.string()});
    ASSERT_EQ(result.status, 0) << result.err;

    const std::vector<std::string> out = lines(result.out);
    const auto at = std::find(out.begin(), out.end(),
                              "RESULT: identical groups 1 (1 surplus copies, 0.01 GB) · same-song groups 0 (0 surplus, "
                              "0.00 GB)");
    ASSERT_NE(at, out.end()) << result.out;
    // Six lines follow the result: group header, keeper, its "also named" line, the surplus copy,
    // and the two export reports.
    ASSERT_EQ(out.end() - at, 7) << result.out;
    EXPECT_EQ(at[1], "  [identical] 2 files, surplus 0.01 GB");
    // The members come in the order the scan met them: the keeper with its other name, and the
    // copy, in either order.
    const bool keeperFirst = at[2].starts_with("    KEEP");
    // The "also named" line always comes right after the keeper, wherever the keeper sits.
    const auto keepAt = at + (keeperFirst ? 2 : 3);
    // The path follows the last double space of the member line.
    const std::string kept = keepAt[0].substr(keepAt[0].rfind("  ") + 2);
    // Whichever name the tool did not print as keeper must appear as the other name.
    const std::string other = kept == original.string() ? hard.string() : original.string();
    EXPECT_TRUE(kept == original.string() || kept == hard.string()) << keepAt[0];
    EXPECT_EQ(keepAt[0], "    KEEP    5000000 B  0 kbit  " + kept);
    EXPECT_EQ(keepAt[1], "            also named  " + other);
    EXPECT_EQ(at[keeperFirst ? 4 : 2], "    surplus 5000000 B  0 kbit  " + copy.string());
    EXPECT_EQ(at[5], "csv: true");
    EXPECT_EQ(at[6], "m3u: true");

    const quorvanta::test::CsvRows rows = quorvanta::test::readCsv(readFile(csv));
    ASSERT_EQ(rows.size(), 3u);
    // The compared columns are keep, path, size_bytes, links and other_names from the header. The
    // keeper has 2 links and names its twin; the copy has 1 link and no other names.
    const std::vector<std::string> keepRow = {"keep", kept, "5000000", "2", other};
    const std::vector<std::string> surplusRow = {"surplus", copy.string(), "5000000", "1", ""};
    for (std::size_t i = 1; i < rows.size(); ++i) {
        // Every row has as many fields as the 14-column header.
        ASSERT_EQ(rows[i].size(), 14u);
        const std::vector<std::string> fields = {rows[i][3], rows[i][4], rows[i][5], rows[i][12], rows[i][13]};
        EXPECT_EQ(fields, rows[i][3] == "keep" ? keepRow : surplusRow);
    }
    std::vector<std::string> listed;
    for (const std::string& line : lines(readFile(m3u)))
        if (!line.starts_with("#")) listed.push_back(line);
    // Only the copy is listed, because removing one name of the linked file would free no bytes.
    EXPECT_EQ(listed, std::vector<std::string>{copy.string()}) << "deleting the list frees the copy";
}

TEST(CliDupes, NothingToFindAndRefusals) {
    TempDir dir;
    dir.write("quiet/a.txt", "text");
    const RunResult none = runCli({"dupes", "--volume", (dir / "quiet").string()});
    ASSERT_EQ(none.status, 0) << none.err;
    // Comparing from RESULT to the end proves nothing is printed after the summary.
    EXPECT_EQ(none.out.substr(none.out.find("RESULT")),
              "RESULT: identical groups 0 (0 surplus copies, 0.00 GB) · same-song groups 0 (0 surplus, 0.00 GB)\n");
    // Two entries: the quiet root and a.txt.
    EXPECT_TRUE(none.out.starts_with("volumes: 2 entries, audio rows 0; ")) << none.out;

    dir.write("broken.idx", "not a snapshot");
    // A file that is not a snapshot and a file that does not exist must fail the same way: status
    // 1, with the message on stdout.
    for (const std::string& bad : {(dir / "broken.idx").string(), (dir / "missing.idx").string()}) {
        const RunResult result = runCli({"dupes", "--snapshot", bad, "--volume", (dir / "quiet").string()});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "cannot load " + bad + "\n");
    }
    // Neither run names a volume or a snapshot, so each must print the dupes usage and give status
    // 1, even when --stages is given.
    test::expectEachRunGives(
        {{"dupes"}, {"dupes", "--stages", "1"}}, 1,
        "usage: quorvanta-cli dupes (--snapshot <file.idx> | --volume <root>)... [--stages 1,2,3,4,5]\n");
}

}  // namespace
}  // namespace quorvanta::cli
