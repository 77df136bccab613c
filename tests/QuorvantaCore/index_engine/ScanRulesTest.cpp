/*
 * Table tests for the scan rules, each called directly on names and paths without touching the
 * file system: junk names, include-only extension filtering, the loop guard that spots six
 * repetitions of a block of names, trailing-slash trimming of exclusions, and the clamp on worker
 * counts. Each test walks a list of cases and tags every failure with its input, so one run
 * reports all failing cases rather than stopping at the first.
 */
#include "QuorvantaCore/index_engine/EngineInternal.h"
#include "QuorvantaCore/index_engine/ScanRules.h"

#include <gtest/gtest.h>

namespace quorvanta::index_engine {
namespace {

TEST(ScanRules, JunkNames) {
    struct Case {
        std::string name;
        bool folder;
        bool junk;
    };
    const Case cases[] = {
        {"._resource", false, true},
        {".DS_Store", false, true},
        {".ds_store", false, false},
        {".Spotlight-V100", true, true},
        {".profile", false, false},
        {".", false, false},
        {"THUMBS.DB", false, true},
        {"thumbs.db", false, true},
        {"Desktop.INI", false, true},
        {"ehthumbs.db", false, true},
        {"$recycle.bin", true, true},
        {"RECYCLED", true, true},
        {"System Volume Information", true, true},
        {"Icon\r", false, true},
        {"Icon", false, false},
        {"icon\r", false, false},
        {"found.000", true, true},
        {"FOUND.000", false, false},
        {"FOUND.x", true, false},
        {"FOUND.", true, false},
        {"FILE0001.CHK", false, true},
        {"file0001.chk", false, true},
        {"FILE00001.CHK", false, false},
        {"photo.jpg", false, false},
        // The Trash folders of Linux desktops on a drive: ".Trash" and ".Trash-" with a user number.
        {".Trash", true, true},
        {".Trash-1000", true, true},
        {".Trash-0", true, true},
        {".Trash-4294967294", true, true},
        {".Trash-1000", false, true},
        {".Trashes", true, true},
        {".Trash-", true, false},
        {".Trash-x", true, false},
        {".Trash-1000b", true, false},
        {".Trash-+1", true, false},
        {".Trash-\xd9\xa3", true, false},  // an Arabic-Indic digit
        {".Trash1000", true, false},
        {".Trash-1000/", true, false},
        {"Trash", true, false},
        {"Trash-1000", true, false},
        {".trash-1000", true, false},
        {".TRASH", true, false},
    };
    // The cases pin down mixed rules: some junk names match exactly (".DS_Store" but not
    // ".ds_store", "Icon\r" but not "icon\r") while "THUMBS.DB" and "FILE0001.CHK" match in any
    // case, "found.000" is junk only as a folder, and ".Trash-" needs a non-empty run of ASCII
    // digits only, yet is junk for a file too.
    for (const Case& c : cases) EXPECT_EQ(isJunkName(c.name, c.folder), c.junk) << c.name;
}

TEST(ScanRules, IncludeOnlyExtensions) {
    const std::vector<std::string> mp3 = {"mp3", "Flac"};
    struct Case {
        const char* name;
        bool kept;
    };
    for (const Case& c :
         {Case{"a.mp3", true}, Case{"A.MP3", true}, Case{"x.flac", true}, Case{"x.flac.part", false},
          Case{"README", false}, Case{".mp3", false}, Case{"mp3", false}, Case{"a.mp", false}, Case{"x.", false}}) {
        // Matching ignores case on both sides ("Flac" in the list keeps "x.flac"), looks only past
        // the last dot ("x.flac.part" is dropped), and needs text both before and after that dot
        // (".mp3", "x." and "mp3" are dropped).
        EXPECT_EQ(includedByExtension(c.name, mp3), c.kept) << c.name;
    }
}

TEST(ScanRules, LoopGuardNeedsSixRepetitionsOfOneToThreeNames) {
    struct Case {
        const char* folder;
        const char* child;
        bool nested;
    };
    const Case cases[] = {
        {"/r/a/a/a/a/a", "a", true},
        {"/r/a/a/a/a", "a", false},
        {"a/a/a/a/a", "a", true},  // a relative path's first component counts
        {"/r/a/b/a/b/a/b/a/b/a/b/a", "b", true},
        {"/r/a/b/a/b/a/b/a/b/a", "b", false},
        {"/r/a/b/c/a/b/c/a/b/c/a/b/c/a/b/c/a/b", "c", true},  // needs all 18 components
        {"/r/a/b/c/a/b/c/a/b/c/a/b/c/a/b", "c", false},
        {"/r/a/a/a/a//a", "a", false},  // an empty component ends the path
        {"/", "a", false},
    };
    for (const Case& c : cases) {
        // Six back-to-back copies of the same block of one to three names, the last ending at the
        // child, mark it nested; five copies do not, e.g. "/r/a/b" repeated five times plus "/a/b"
        // makes six.
        EXPECT_EQ(repeatsSixTimes(c.folder, c.child), c.nested) << c.folder << " + " << c.child;
        // The same rule asked of the child's full path.
        const std::string full = std::string(c.folder) + (std::string_view(c.folder).ends_with('/') ? "" : "/") + c.child;
        EXPECT_EQ(keptOutAsLoop(full), c.nested) << full;
    }
    EXPECT_FALSE(keptOutAsLoop("a")) << "a path without a parent";
}

TEST(ScanRules, ExclusionsLoseTrailingSlashes) {
    // Any run of trailing slashes goes, but a path made only of slashes keeps one "/", so the file
    // system root stays excludable.
    EXPECT_EQ(normalisedExclusion("/Data/"), "/Data");
    EXPECT_EQ(normalisedExclusion("/Data///"), "/Data");
    EXPECT_EQ(normalisedExclusion("/"), "/");
    EXPECT_EQ(normalisedExclusion("///"), "/");
    EXPECT_EQ(normalisedExclusion("/Data"), "/Data");
}

TEST(ScanRules, WorkerCountIsOneTo256) {
    struct Case {
        int threads;
        uint32_t workers;
    };
    // Values below 1, including 0 and negatives, give one worker; values above 256 give 256.
    for (const Case& c : {Case{0, 1}, Case{-3, 1}, Case{1, 1}, Case{8, 8}, Case{256, 256}, Case{1000, 256}})
        EXPECT_EQ(scanWorkerCount(c.threads), c.workers) << c.threads;
}

}  // namespace
}  // namespace quorvanta::index_engine
