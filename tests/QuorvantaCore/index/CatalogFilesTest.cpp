// The files beside a snapshot and the whole-file writers: the audio side file, forgetting a
// catalog, the side file's name, cache and export modes, and the path rules of both writers.
#include "QuorvantaCore/audio_table/AudioTable.h"
#include "QuorvantaCore/index/CatalogFiles.h"
#include "QuorvantaCore/index/ExportFile.h"
#include "QuorvantaCore/index/VolumeIndex.h"

#include "tests/QuorvantaCore/index/IndexTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/MountTools.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fstream>

namespace quorvanta::core {
namespace {

namespace fs = std::filesystem;
using quorvanta::test::fileMode;
using quorvanta::test::readFile;
using quorvanta::test::TempDir;

// umask cannot be read without being set, so this sets it to 0 and at once restores the old mask
// it got back. The expected file modes are the requested modes with these bits cleared. For
// example, 0644 under a mask of 077 becomes 0600.
mode_t currentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

std::shared_ptr<VolumeIndex> smallIndex() {
    auto index = VolumeIndex::create(1u << 16, 1u << 20, {});
    const std::uint32_t root = test::commitRecords(*index, FIDX_NONE, {{"/m", 0, 0, 0, test::kRootFlags}});
    test::commitRecords(*index, root, {{"a.mp3"}, {"b.flac"}, {"c.txt"}});
    return index;
}

// Every row gets the same mtime, duration, codec and artist, so only the entry number and the
// title tell rows apart. All rows go in through one upsert batch.
std::shared_ptr<AudioTable> tableOf(std::vector<std::pair<std::int64_t, std::string>> rows) {
    auto table = std::make_shared<AudioTable>();
    std::vector<AudioTable::Row> batch;
    for (const auto& [entry, title] : rows) {
        AudioTable::Row row;
        row.entry = entry;
        row.mtime = 100;
        row.meta.durationMs = 180000;
        row.meta.codec = AudioCodec::mp3;
        row.meta.title = title;
        row.meta.artist = "Artist";
        batch.push_back(row);
    }
    table->upsert(std::move(batch));
    return table;
}

// Walks every entry number below count() and keeps the titles the table has facts for, so the
// result is in entry order. With no table it is empty, the same as a table with no matching rows.
std::vector<std::string> titles(const VolumeIndex& index) {
    std::vector<std::string> out;
    const auto table = index.audio();
    if (!table) return out;
    for (std::uint32_t e = 0; e < index.count(); ++e)
        if (const auto meta = table->meta(e)) out.push_back(meta->title);
    return out;
}

TEST(SnapshotAudio, SideFileRoundTripsWithTheSnapshot) {
    TempDir dir;
    auto index = smallIndex();
    index->setAudio(tableOf({{1, "One"}, {2, "Two"}}));
    EXPECT_EQ(index->audioVersion(), 1u);
    const std::string snapshot = (dir / "v.idx").string();
    ASSERT_TRUE(index->save(snapshot, {}));
    ASSERT_TRUE(index->saveAudio(snapshot));
    // The side file takes its name from the snapshot's, v.idx becoming v.aud. It is written
    // owner-only before the mask.
    EXPECT_EQ(fileMode(dir / "v.aud"), 0600u & ~currentUmask());

    auto loaded = VolumeIndex::load(snapshot, {});
    ASSERT_TRUE(loaded);
    // Loading a snapshot does not read its side file; only loadAudio below brings the titles in.
    EXPECT_EQ(loaded->index->audio(), nullptr);
    EXPECT_EQ(loaded->index->audioVersion(), 0u);
    loaded->index->loadAudio(snapshot);
    EXPECT_EQ(titles(*loaded->index), (std::vector<std::string>{"One", "Two"}));
    EXPECT_EQ(loaded->index->audioVersion(), 0u) << "a loaded table starts at version 0";
}

TEST(SnapshotAudio, NothingToSaveLeavesTheSideFile) {
    TempDir dir;
    auto index = smallIndex();
    const std::string snapshot = (dir / "v.idx").string();
    const fs::path side = dir / "v.aud";
    // Earlier bytes in the side file show that a save with nothing to write neither truncates nor
    // replaces it.
    std::ofstream(side) << "earlier";
    EXPECT_FALSE(index->saveAudio(snapshot)) << "no table";
    index->setAudio(std::make_shared<AudioTable>());
    EXPECT_FALSE(index->saveAudio(snapshot)) << "an empty table";
    EXPECT_EQ(readFile(side), "earlier");
}

TEST(SnapshotAudio, ForeignDamagedOrMissingSideFilesKeepTheCurrentTable) {
    TempDir dir;
    auto index = smallIndex();
    const std::string snapshot = (dir / "v.idx").string();
    const fs::path side = dir / "v.aud";

    auto other = smallIndex();  // another store id
    other->setAudio(tableOf({{3, "Foreign"}}));
    // Both indexes write to the same side path, so each readFile right after a save captures that
    // index's bytes.
    ASSERT_TRUE(other->saveAudio(snapshot));
    const std::string foreign = readFile(side);
    index->setAudio(tableOf({{1, "Mine"}}));
    ASSERT_TRUE(index->saveAudio(snapshot));
    const std::string mine = readFile(side);

    struct Case {
        const char* what;
        std::optional<std::string> bytes;  // none: no side file
    };
    const std::vector<Case> cases = {
        {"another store id", foreign},
        {"cut short", mine.substr(0, mine.size() / 2)},
        {"magic changed",
         [&] {
             std::string b = mine;
             // Flipping bits in the first byte alters the file's leading bytes while keeping its
             // length.
             b[0] ^= 0x55;
             return b;
         }()},
        {"empty", std::string()},
        {"missing", std::nullopt},
    };
    // Each case starts from a "Current" table, so a load that wrongly replaced or cleared it would
    // show in titles().
    for (const Case& c : cases) {
        index->setAudio(tableOf({{1, "Current"}}));
        // The side file is removed first, so the "missing" case really has no file and the other
        // cases start from nothing.
        fs::remove(side);
        if (c.bytes) std::ofstream(side, std::ios::binary) << *c.bytes;
        index->loadAudio(snapshot);
        EXPECT_EQ(titles(*index), std::vector<std::string>{"Current"}) << c.what;
    }
    // With the good bytes back, the load does replace the table, proving the cases above were
    // refused for their bytes and not for their path.
    std::ofstream(side, std::ios::binary | std::ios::trunc) << mine;
    index->loadAudio(snapshot);
    EXPECT_EQ(titles(*index), std::vector<std::string>{"Mine"});
}

TEST(Catalog, AudioPathBesideTheSnapshot) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/x/a.idx", "/x/a.aud"}, {"/x/a.bin", "/x/a.bin.aud"},     {"/x/a.IDX", "/x/a.IDX.aud"},
        {".idx", ".aud"},         {"/x/a.idx.idx", "/x/a.idx.aud"},
    };
    // Only a trailing lowercase ".idx" is swapped for ".aud", and only the last one. Any other
    // name, ".IDX" included, gets ".aud" appended, and a name that is just ".idx" becomes ".aud".
    for (const auto& [snapshot, side] : cases) EXPECT_EQ(audioPath(snapshot), side) << snapshot;
}

TEST(Catalog, ForgetRemovesTheSnapshotAndItsSideFile) {
    TempDir dir;
    auto index = smallIndex();
    index->setAudio(tableOf({{1, "One"}}));
    struct Case {
        const char* what;
        bool snapshot, side, result;
    };
    // The result is true exactly when the snapshot existed; the side file is removed in every case
    // but does not change the result.
    const std::vector<Case> cases = {
        {"both", true, true, true},
        {"side file missing", true, false, true},
        {"snapshot missing", false, true, false},
        {"neither", false, false, false},
    };
    const std::string snapshot = (dir / "c.idx").string();
    // The same path serves every case; each case starts empty because the checks below prove the
    // previous forget removed both files.
    for (const Case& c : cases) {
        if (c.snapshot) {
            ASSERT_TRUE(index->save(snapshot, {}));
        }
        if (c.side) {
            ASSERT_TRUE(index->saveAudio(snapshot));
        }
        EXPECT_EQ(forgetCatalog(snapshot), c.result) << c.what;
        EXPECT_FALSE(fs::exists(dir / "c.idx")) << c.what;
        EXPECT_FALSE(fs::exists(dir / "c.aud")) << c.what;
    }
    // A catalog is searchable until forgotten: a loaded snapshot answers like the live index.
    ASSERT_TRUE(index->save(snapshot, {}));
    const auto catalog = VolumeIndex::load(snapshot, {});
    ASSERT_TRUE(catalog);
    ASSERT_TRUE(forgetCatalog(snapshot));
    // The loaded catalog keeps answering after its files are gone.
    EXPECT_EQ(catalog->index->path(2), "/m/b.flac");
    // A path without the snapshot suffix is refused.
    EXPECT_FALSE(forgetCatalog((dir / "c.ord").string())) << "not a catalog file";
}

// A folder that plays an external drive ("drives", with "usb" in it), a local folder, and a link
// from the local folder into the drive.
struct DriveFolders {
    // The drives folder is passed to the writers as the external-drive list. local/link points
    // into it, so a path that reaches a drive through a link must be refused like a direct one.
    TempDir dir;
    std::string drives = (dir / "drives").string();
    DriveFolders() {
        fs::create_directories(dir / "drives/usb");
        fs::create_directories(dir / "local");
        fs::create_directory_symlink(dir / "drives/usb", dir / "local/link");
    }
};

TEST(ExportFile, CacheAndExportWritersFollowTheirRulesAndModes) {
    const DriveFolders folders;
    const TempDir& dir = folders.dir;
    const std::vector<std::string_view> external = {folders.drives};
    const mode_t mask = currentUmask();
    const std::string bytes = "volume,kind,files,size_bytes\n";

    struct Case {
        fs::path path;
        bool cache;  // else an export
        bool written;
    };
    // Cache files take only lowercase .ord, .idx or .aud names in an existing local folder.
    // Exports take .csv in any case and .m3u8, and refuse .txt and .idx. Both writers refuse the
    // drives folder itself, anything under it, and anything reached through the link.
    const std::vector<Case> cases = {
        {dir / "local/g.ord", true, true},        {dir / "local/s.idx", true, true},
        {dir / "local/s.IDX", true, false},       {dir / "local/r.csv", true, false},
        {dir / "missing/g.ord", true, false},     {dir / "drives/g.ord", true, false},
        {dir / "drives/usb/g.ord", true, false},  {dir / "local/link/g.aud", true, false},
        {dir / "local/r.CSV", false, true},       {dir / "local/r.m3u8", false, true},
        {dir / "local/r.txt", false, false},      {dir / "local/r.idx", false, false},
        {dir / "drives/usb/r.csv", false, false}, {dir / "local/link/r.tsv", false, false},
    };
    for (const Case& c : cases) {
        const bool ok =
            c.cache ? writeCache(bytes, c.path.string(), external) : ExportFile::save(bytes, c.path.string(), external);
        EXPECT_EQ(ok, c.written) << c.path;
        EXPECT_EQ(fs::exists(c.path), c.written) << c.path;
        if (!c.written) continue;
        EXPECT_EQ(readFile(c.path), bytes) << c.path;
        // Cache files are owner-only while exports are readable by all, each before the process
        // mask.
        EXPECT_EQ(fileMode(c.path), (c.cache ? 0600u : 0644u) & ~mask) << c.path;
    }
    // Without an injected list the platform's folders apply.
    EXPECT_TRUE(ExportFile::save(bytes, (dir / "local/plain.csv").string()));
    // /mnt is tried only where it exists, but the file must be absent either way.
    if (fs::is_directory("/mnt")) {
        EXPECT_FALSE(ExportFile::save(bytes, "/mnt/quorvanta-refused.csv"));
    }
    EXPECT_FALSE(fs::exists("/mnt/quorvanta-refused.csv"));

    // A write onto a folder fails and leaves it as it was.
    fs::create_directory(dir / "local/taken.csv");
    // A directory with an export's name counts as a failure, and the directory survives it.
    EXPECT_FALSE(ExportFile::save(bytes, (dir / "local/taken.csv").string(), external));
    EXPECT_TRUE(fs::is_directory(dir / "local/taken.csv"));
}

// A cache file that is not written says why in words the user can act on: the system's reason
// for its folder, the rule about external drives, or an invalid name.
TEST(ExportFile, RefusedCacheFilesSayWhy) {
    const DriveFolders folders;
    const TempDir& dir = folders.dir;
    const std::vector<std::string_view> external = {folders.drives};
    // The same wording serves a direct path on a drive and one reached through a link.
    const std::string onDrive = "index files are never kept on external drives (/media, /run/media, /mnt)";
    const struct {
        fs::path path;
        std::string reason;
    } cases[] = {
        {dir / "drives/usb/s.aud", onDrive},
        {dir / "local/link/g.ord", onDrive},
        {dir / "missing/s.aud", std::strerror(ENOENT)},
        {dir / "local/s.txt", std::strerror(EINVAL)},
    };
    for (const auto& c : cases) {
        std::error_code failure;
        // The error_code overload reports why, and cachePathRefusal gives the same reason without
        // writing anything.
        EXPECT_FALSE(writeCache("x", c.path.string(), failure, external)) << c.path;
        EXPECT_EQ(failure.message(), c.reason) << c.path;
        EXPECT_EQ(cachePathRefusal(c.path.string(), external).message(), c.reason) << c.path;
    }
}

// Every export that is not written says why: the rule that refused its path, or the errno of the
// step that failed, with nothing left behind.
TEST(ExportFile, FailuresSayWhy) {
    using Reason = ExportFile::Failure::Reason;
    TempDir dir;
    fs::create_directories(dir / "drives/usb");
    fs::create_directories(dir / "local/taken.csv");
    dir.write("local/plain", "a file");
    const std::string drives = (dir / "drives").string();
    const std::vector<std::string_view> external = {drives};
    // Rule refusals carry an error of 0 and system failures carry the errno of the failing step.
    // For example, a name longer than the file system allows gives ENAMETOOLONG, an embedded NUL
    // gives EINVAL, and a regular file used as a folder gives ENOTDIR. /dev/full is refused by its
    // suffix before any write.
    const struct {
        std::string path;
        Reason reason;
        int error;
    } cases[] = {
        {"/dev/full", Reason::suffix, 0},
        {(dir / "local/r.txt").string(), Reason::suffix, 0},
        {(dir / "missing/r.csv").string(), Reason::system, ENOENT},
        {(dir / "local/plain/r.csv").string(), Reason::system, ENOTDIR},
        {(dir / "local/taken.csv").string(), Reason::system, EISDIR},
        {(dir / "drives/usb/r.m3u").string(), Reason::externalDrive, 0},
        {(dir / "local").string() + "/" + std::string(1100, 'x') + ".csv", Reason::system, ENAMETOOLONG},
        {(dir / "local/a").string() + std::string(1, '\0') + "b.csv", Reason::system, EINVAL},
    };
    for (const auto& c : cases) {
        // write returns no value on success and a Failure otherwise, which is why the good path
        // further down expects a false optional.
        const std::optional<ExportFile::Failure> failure = ExportFile::write("a,b\n", c.path, external);
        ASSERT_TRUE(failure) << c.path.substr(0, 120) << " was written";
        EXPECT_EQ(failure->reason, c.reason) << c.path.substr(0, 120);
        EXPECT_EQ(failure->error, c.error) << c.path.substr(0, 120) << ": " << std::strerror(failure->error);
    }
    EXPECT_TRUE(fs::is_directory(dir / "local/taken.csv"));
    EXPECT_FALSE(fs::exists(dir / "drives/usb/r.m3u"));
    EXPECT_FALSE(ExportFile::write("a,b\n", (dir / "local/r.csv").string(), external)) << "a good path is written";

    // A file system that is full: the write's own errno, and neither the export nor a temporary
    // file stays behind.
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    const std::string point = (dir / "full").string();
    fs::create_directories(point);
    // The mount is made in a child after it enters a private mount namespace, and its outcome
    // comes back as a string. A "skip " prefix means the setup could not be made, which is not a
    // test failure.
    const auto outcome = quorvanta::test::runInChild([&]() -> std::string {
        if (const auto refused = quorvanta::test::enterPrivateMountNamespace(); !refused.empty())
            return "skip " + refused;
        // The 64 KiB tmpfs cannot hold the 1 MiB export written next, so the write must run out of
        // space.
        if (mount("tmpfs", point.c_str(), "tmpfs", 0, "size=64k") != 0)
            return std::string("skip tmpfs mount: ") + std::strerror(errno);
        const auto failure = ExportFile::write(std::string(1 << 20, 'x'), point + "/r.csv", external);
        std::string answer = !failure                            ? "written"
                             : failure->reason != Reason::system ? "refused by a rule"
                                                                 : std::strerror(failure->error);
        // Any file left in the mount point, the export or a temporary file, is reported along with
        // the errno.
        if (!fs::is_empty(point)) answer += ", files left behind";
        return answer;
    });
    ASSERT_TRUE(outcome.succeeded) << outcome.output;
    // substr(5) drops the "skip " prefix to show only the setup's reason.
    if (outcome.output.starts_with("skip ")) GTEST_SKIP() << outcome.output.substr(5);
    EXPECT_EQ(outcome.output, std::strerror(ENOSPC));
}

}  // namespace
}  // namespace quorvanta::core
