// The status bar's texts from plain values: the summary, a chip's state and drive glyph, and a
// chip's tooltip, in English and German.
#include "QuorvantaApp/StatusBar/StatusTexts.h"

#include "tests/support/LanguageScope.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace quorvanta::app {
namespace {

using quorvanta::test::LanguageScope;
using namespace std::chrono_literals;

// Every English tooltip ends with this text as its own paragraph, after a blank line ("\n\n");
// only the German cases below use a different hint.
const std::string kClickHint = "Click: show or hide this drive in the results (it stays indexed)";

// The first case that applies wins. A query error beats everything else. When the second field is
// true, the summary shows the third field as a grouped total. Otherwise it shows the fourth field
// as hits and the fifth as milliseconds. For example, 12.34 ms becomes "12.3 ms", or "12,3 ms" in
// German. The hit count is never grouped, but the milliseconds are: 1500.06 becomes "1,500.1".
TEST(StatusBarSummary, FirstCaseThatApplies) {
    // One row per expectation. The facts are given positionally in SummaryFacts' field order, and
    // isError tells whether the bar shows the text as an error.
    const struct {
        const char* language;
        SummaryFacts facts;
        const char* text;
        bool isError;
    } cases[] = {
        // The query error wins over the empty state and over rows.
        {"en", {"ext: needs a value", true, 5000, 7, 3.0}, "Invalid search: ext: needs a value", true},
        {"en", {"ext: needs a value", false, 0, 1234, 3.0}, "Invalid search: ext: needs a value", true},
        {"de", {"ext: needs a value", false, 0, 1234, 3.0}, "Ungültige Suche: ext: needs a value", true},
        // The total of the entries, grouped in the interface language's way.
        {"en", {std::nullopt, true, 1234567, 99, 5.0}, "1,234,567 entries indexed", false},
        {"de", {std::nullopt, true, 1234567, 99, 5.0}, "1.234.567 Einträge indexiert", false},
        {"en", {std::nullopt, true, 0, 0, 0.0}, "0 entries indexed", false},
        // The hits as plain digits, the time with one fraction digit.
        {"en", {std::nullopt, false, 5000, 1234567, 12.34}, "1234567 hits · 12.3 ms", false},
        {"de", {std::nullopt, false, 5000, 1234567, 12.34}, "1234567 Treffer · 12,3 ms", false},
        {"en", {std::nullopt, false, 5000, 0, 0.0}, "0 hits · 0.0 ms", false},
        {"en", {std::nullopt, false, 5000, 3, 1500.06}, "3 hits · 1,500.1 ms", false},
    };
    // A fresh LanguageScope in each iteration lets English and German rows be mixed freely; the
    // scope lasts for one case only.
    for (const auto& c : cases) {
        LanguageScope language(c.language);
        const Summary summary = statusSummary(c.facts);
        // The language is streamed as failure context, so a failing row shows which language it
        // ran under.
        EXPECT_EQ(summary.text, c.text) << c.language;
        EXPECT_EQ(summary.isError, c.isError) << c.text;
    }
}

// Builds the baseline chip that the chip tests vary. Every flag keeps ChipFacts' default, which
// the "idle" case shows leads to the idle state. The 12.46 seconds appears as "12.5 s" in the
// tooltips.
ChipFacts facts(std::int64_t count) {
    ChipFacts f;
    f.name = "Backup";
    f.root = "/media/alex/Backup";
    f.count = count;
    f.seconds = 12.46;
    return f;
}

// Expected precedence: offline, then failure, then failed save, then scanning, then updating, then
// audio, then unreadable folders, then idle. Audio counts only while it is running with a total
// above 0. A failure shows its own message with no count; every other non-idle state shows the
// grouped count, " · ", and a suffix.
TEST(VolumeChipState, FirstCaseThatAppliesInOrder) {
    LanguageScope language("en");
    // Each case starts from facts(1234) and changes only the fields it names, so the case differs
    // from idle in exactly those fields.
    const auto with = [](auto change) {
        ChipFacts f = facts(1234);
        change(f);
        return f;
    };
    const struct {
        const char* what;
        ChipFacts facts;
        ChipStateKind kind;
        const char* text;
    } cases[] = {
        {"offline with a failure", with([](ChipFacts& f) {
             f.offline = true;
             f.failure = "gone";
             f.scanning = true;
         }),
         ChipStateKind::offline, "1,234 · not connected"},
        {"failure while scanning", with([](ChipFacts& f) {
             f.failure = "Cannot open “/media/alex/Backup”";
             f.scanning = true;
         }),
         ChipStateKind::failure, "Cannot open “/media/alex/Backup”"},
        {"scan failure before a failed save", with([](ChipFacts& f) {
             f.failure = "Cannot open “/media/alex/Backup”";
             f.saveFailure = "The index of “Backup” could not be saved";
         }),
         ChipStateKind::failure, "Cannot open “/media/alex/Backup”"},
        {"failed save while updating", with([](ChipFacts& f) {
             f.saveFailure = "The index of “Backup” could not be saved";
             f.updating = true;
         }),
         ChipStateKind::notSaved, "1,234 · not saved"},
        {"scanning while updating", with([](ChipFacts& f) {
             f.scanning = true;
             f.updating = true;
         }),
         ChipStateKind::scanning, "1,234 · scanning …"},
        {"updating during audio", with([](ChipFacts& f) {
             f.updating = true;
             f.audioRunning = true;
             f.audioTotal = 10;
         }),
         ChipStateKind::updating, "1,234 · updating …"},
        {"audio 3 of 10", with([](ChipFacts& f) {
             f.audioRunning = true;
             f.audioDone = 3;
             f.audioTotal = 10;
         }),
         ChipStateKind::audio, "1,234 · audio 3/10"},
        {"audio grouped", with([](ChipFacts& f) {
             f.audioRunning = true;
             f.audioDone = 1500;
             f.audioTotal = 20000;
         }),
         ChipStateKind::audio, "1,234 · audio 1,500/20,000"},
        {"audio running with a total of 0", with([](ChipFacts& f) {
             f.audioRunning = true;
             f.audioTotal = 0;
         }),
         ChipStateKind::idle, "1,234"},
        {"audio done, not running", with([](ChipFacts& f) {
             f.audioDone = 10;
             f.audioTotal = 10;
         }),
         ChipStateKind::idle, "1,234"},
        {"audio over unreadable folders", with([](ChipFacts& f) {
             f.audioRunning = true;
             f.audioTotal = 10;
             f.unreadable.folders = {{"/media/alex/Backup/closed", EACCES}};
         }),
         ChipStateKind::audio, "1,234 · audio 0/10"},
        {"unreadable folders, some not kept", with([](ChipFacts& f) {
             f.unreadable.folders = {{"/media/alex/Backup/closed", EACCES}};
             f.unreadable.more = 1200;
         }),
         ChipStateKind::unreadable, "1,234 · unreadable folders: 1,201"},
        {"idle", facts(1234), ChipStateKind::idle, "1,234"},
    };
    for (const auto& c : cases) {
        const ChipState state = chipState(c.facts);
        EXPECT_EQ(state.kind, c.kind) << c.what;
        EXPECT_EQ(state.text, c.text) << c.what;
        // Only scanning, updating and audio show a spinner; only idle shows the chip as checked.
        const bool spins =
            c.kind == ChipStateKind::scanning || c.kind == ChipStateKind::updating || c.kind == ChipStateKind::audio;
        EXPECT_EQ(state.spins(), spins) << c.what;
        EXPECT_EQ(state.checked(), c.kind == ChipStateKind::idle) << c.what;
    }
}

// The changes pile up on one chip, so each later flag must beat the earlier ones: scanning over
// audio, then offline over scanning.
TEST(VolumeChipState, GermanCountsAndTexts) {
    LanguageScope language("de");
    ChipFacts f = facts(1234567);
    // 1234567 is grouped as "1.234.567" in German.
    EXPECT_EQ(chipState(f).text, "1.234.567") << "the bare count is not looked up, only grouped";
    f.audioRunning = true;
    f.audioDone = 3;
    f.audioTotal = 10;
    EXPECT_EQ(chipState(f).text, "1.234.567 · Audio 3/10");
    f.scanning = true;
    EXPECT_EQ(chipState(f).text, "1.234.567 · wird gescannt …");
    // Offline is set while audio and scanning are still on, so this also checks that offline
    // outranks both.
    f.offline = true;
    EXPECT_EQ(chipState(f).text, "1.234.567 · nicht verbunden");
    // The chip is reset here because the offline flag set above would otherwise hide the failed
    // save.
    f = facts(1234567);
    // The state text never includes the save failure's message, so any text will do.
    f.saveFailure = "…";
    EXPECT_EQ(chipState(f).text, "1.234.567 · nicht gespeichert");
    f = facts(1234567);
    // One kept folder with `more` at its default gives a count of 1.
    f.unreadable.folders = {{"/x", EACCES}};
    EXPECT_EQ(chipState(f).text, "1.234.567 · nicht lesbare Ordner: 1");
}

// Offline always shows the crossed-out external glyph, whether or not the drive is internal. Only
// a connected drive distinguishes internal from external.
TEST(VolumeChipState, DriveGlyph) {
    const struct {
        bool offline;
        bool isInternal;
        const char* glyph;
    } cases[] = {
        {true, true, "externaldrive.badge.xmark"},
        {true, false, "externaldrive.badge.xmark"},
        {false, true, "internaldrive"},
        {false, false, "externaldrive"},
    };
    for (const auto& c : cases) {
        ChipFacts f = facts(1);
        f.offline = c.offline;
        f.isInternal = c.isInternal;
        EXPECT_EQ(driveGlyph(f), c.glyph) << c.offline << c.isInternal;
    }
}

// The first paragraph depends on the state. An offline chip is named by its name and says "as of
// ?" when it has no catalog date. Other states start with the root: "so far" while scanning, "from
// the snapshot" while updating, and otherwise "in N s". A scan failure adds nothing to the
// tooltip, but a save failure becomes a paragraph of its own, even when offline. The click hint
// always comes last.
TEST(VolumeChipTooltip, StateParagraphThenTheClickHint) {
    // The expected clock times in the offline cases hold only for this zone.
    const core::Calendar berlin = *core::Calendar::named("Europe/Berlin");
    // 2024-03-07 15:00 UTC: 16:00 in Berlin.
    const std::chrono::system_clock::time_point saved{std::chrono::seconds(1709823600)};
    const auto with = [](auto change) {
        ChipFacts f = facts(1234);
        change(f);
        return f;
    };
    const struct {
        const char* language;
        const char* what;
        ChipFacts facts;
        std::string first;
    } cases[] = {
        {"en", "offline with a date", with([&](ChipFacts& f) {
             f.offline = true;
             f.catalogDate = saved;
             f.failure = "gone";
         }),
         "Backup is not connected. The catalog (1,234 entries, as of Mar 7, 2024, 4:00\u202fPM) stays searchable."},
        {"de", "offline with a date", with([&](ChipFacts& f) {
             f.offline = true;
             f.catalogDate = saved;
         }),
         "Backup ist nicht verbunden. Der Katalog (1.234 Einträge, Stand 7. März 2024, 16:00) bleibt durchsuchbar."},
        {"en", "offline without a date", with([](ChipFacts& f) { f.offline = true; }),
         "Backup is not connected. The catalog (1,234 entries, as of ?) stays searchable."},
        {"en", "scanning, failed", with([](ChipFacts& f) {
             f.scanning = true;
             f.failure = "Cannot open";
         }),
         "/media/alex/Backup: 1,234 entries so far, searching already works on what is there"},
        {"en", "updating during audio", with([](ChipFacts& f) {
             f.updating = true;
             f.audioRunning = true;
             f.audioTotal = 4;
         }),
         "/media/alex/Backup: 1,234 entries from the snapshot, changes since the last run are being replayed"},
        {"en", "idle", facts(1234567), "/media/alex/Backup: 1,234,567 entries in 12.5 s"},
        {"de", "idle", facts(1234567), "/media/alex/Backup: 1.234.567 Einträge in 12,5 s"},
        {"en", "failed", with([](ChipFacts& f) { f.failure = "Cannot open"; }),
         "/media/alex/Backup: 1,234 entries in 12.5 s"},
        {"en", "idle, its last save failed", with([](ChipFacts& f) { f.saveFailure = "The index … : Disk full"; }),
         "/media/alex/Backup: 1,234 entries in 12.5 s\n\nThe index … : Disk full"},
        {"en", "offline, its last save failed", with([](ChipFacts& f) {
             f.offline = true;
             f.saveFailure = "The index … : Disk full";
         }),
         "Backup is not connected. The catalog (1,234 entries, as of ?) stays searchable.\n\nThe index … : Disk full"},
    };
    for (const auto& c : cases) {
        LanguageScope language(c.language);
        // The German hint is spelled out inline, since kClickHint is English only.
        const std::string hint = std::string(c.language) == "de"
                                     ? "Klick: dieses Laufwerk in den Ergebnissen zeigen oder ausblenden (es bleibt "
                                       "indexiert)"
                                     : kClickHint;
        // The expected text is the state paragraph, a blank line, then the hint for that language.
        EXPECT_EQ(chipTooltip(c.facts, berlin), c.first + "\n\n" + hint) << c.language << ": " << c.what;
    }
}

// At most five folders are listed: the sixth (f) is left out. It is counted together with the 4 in
// `more`, giving "… and 5 more". Each folder is followed by the message for its error number. The
// loop-skip code gets its own wording.
TEST(VolumeChipTooltip, NamesTheFoldersThatCouldNotBeRead) {
    LanguageScope language("en");
    ChipFacts f = facts(1234);
    // A path too long to show whole keeps its start and its end; "é" is not cut in two.
    const std::string deep = "/media/alex/Backup/" + std::string(40, 'a') + "é" + std::string(220, 'b') + "/end";
    f.unreadable.folders = {
        {"/media/alex/Backup/a", EACCES}, {"/media/alex/Backup/b", EIO},    {deep, ENOTDIR},
        {"/media/alex/Backup/d", FIDX_LOOP_SKIPPED}, {"/media/alex/Backup/e", EACCES}, {"/media/alex/Backup/f", EACCES}};
    f.unreadable.more = 4;
    // The shortened path keeps the 59 bytes before "é" (a 60th byte would split its two bytes) and
    // the last 60 bytes of the path, with "…" in place of the rest.
    const std::string shortened = "/media/alex/Backup/" + std::string(40, 'a') + "…" + std::string(56, 'b') + "/end";
    EXPECT_EQ(chipTooltip(f),
              "/media/alex/Backup: 1,234 entries in 12.5 s\n\n"
              "These folders could not be read, so their contents are missing:\n"
              "/media/alex/Backup/a: Permission denied\n"
              "/media/alex/Backup/b: Input/output error\n" +
                  shortened +
                  ": Not a directory\n"
                  "/media/alex/Backup/d: skipped: its path repeats the same folder names, as a loop would\n"
                  "/media/alex/Backup/e: Permission denied\n"
                  "… and 5 more\n\n" +
                  kClickHint);
    // An offline drive shows its catalog, which records no unreadable folders, so the list
    // disappears.
    f.offline = true;
    EXPECT_EQ(chipTooltip(f).find("could not be read"), std::string::npos) << "a catalog lists none";
}

// A middle paragraph reports the folders that are polled instead of watched, with the count
// grouped per language. It is absent when the count is 0 or when the drive is offline.
TEST(VolumeChipTooltip, SaysHowManyFoldersAreCheckedOnceAMinute) {
    const struct {
        const char* language;
        std::int64_t polled;
        bool offline;
        std::string paragraph;  // between the state and the click hint; empty: none
    } cases[] = {
        {"en", 0, false, ""},
        {"en", 1, false,
         "Folders checked only once a minute: 1. The system’s limit of watched folders is reached, so changes there "
         "show up to a minute late; raising fs.inotify.max_user_watches makes them live."},
        {"en", 12345, false,
         "Folders checked only once a minute: 12,345. The system’s limit of watched folders is reached, so changes "
         "there show up to a minute late; raising fs.inotify.max_user_watches makes them live."},
        {"de", 12345, false,
         "Nur einmal pro Minute geprüfte Ordner: 12.345. Die Grenze des Systems für überwachte Ordner ist erreicht, "
         "daher erscheinen Änderungen dort bis zu einer Minute später; mit einem höheren Wert für "
         "fs.inotify.max_user_watches werden sie wieder live überwacht."},
        {"en", 12345, true, ""},  // a catalog is watched by nobody
    };
    for (const auto& c : cases) {
        LanguageScope language(c.language);
        ChipFacts f = facts(1234);
        f.polledFolders = c.polled;
        f.offline = c.offline;
        const std::string tooltip = chipTooltip(f);
        // The last blank line in the tooltip is the one before the click hint.
        const std::size_t hint = tooltip.rfind("\n\n");
        ASSERT_NE(hint, std::string::npos) << tooltip;
        // The search starts at hint - 1 so it does not find the same separator again. If no
        // earlier blank line exists, the tooltip has only the state paragraph and the hint.
        const std::size_t before = tooltip.rfind("\n\n", hint - 1);
        // This takes the text between the two separators, skipping the two newlines of the first
        // one.
        const std::string paragraph = before == std::string::npos ? "" : tooltip.substr(before + 2, hint - before - 2);
        EXPECT_EQ(paragraph, c.paragraph) << c.language << " " << c.polled << (c.offline ? " offline" : "");
    }
}

}  // namespace
}  // namespace quorvanta::app
