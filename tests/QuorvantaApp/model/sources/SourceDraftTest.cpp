/*
 * Tests SourceDraft, an editable copy of the stored per-drive source settings and of the
 * include-only file types, as the settings and the chooser drafts edit it before committing. Each
 * test builds a Stored prefs store and a TempHome from the shared fixtures, then constructs drafts
 * over a list of candidate drives. The tests edit through config, setConfig, add and includeOnly,
 * then check changed(), what commit writes, and what a RecordingModel sees when applySources runs.
 * The cases cover defaults for unsaved drives, normalising typed file types, which folder paths
 * each drive accepts, and how a draft follows the store and the mounted drives.
 */
#include "QuorvantaApp/model/sources/SourceDraft.h"

#include "tests/QuorvantaApp/model/prefs/PrefsPrinters.h"
#include "tests/QuorvantaApp/model/sources/SourceFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvanta::app::test {
namespace {

using nlohmann::json;

// A drive other than the system disk gets this value when it has no saved entry: off, whole, with
// no folders. It is the same value as otherDefault below.
const json kDriveOff = {{"enabled", false}, {"whole", true}, {"folders", json::array()}};

// Flips `enabled` of the drive through the editor's binding.
void toggle(SourceDraft& draft, const Candidate& drive) {
    // The value is read through config(), so a drive with no entry starts from its default.
    // Toggling twice therefore brings the drive back to that default, and the edge cases rely on
    // this when they expect no change.
    SourceConfig config = draft.config(drive);
    config.enabled = !config.enabled;
    draft.setConfig(drive, config);
}

TEST(SourceDraft, StartsFromTheSavedValues) {
    const TempHome home({"Music", "Pictures"});
    const SourceConfig backup{.enabled = true, .whole = false, .folders = {"Photos"}, .rescan = {}};
    const Stored stored(encodeSources({{"backup-uuid", backup}, {"gone-uuid", {}}}), "*.mp3");
    // Only the three candidates end up in cfg. The saved gone-uuid entry is not loaded into the
    // draft, and the system disk and the NAS, which have no entry, are filled in with defaults.
    const SourceDraft draft(*stored.prefs, {kSystem, kBackup, kNas});

    // The system disk's default is enabled but not whole, and lists the home folders that TempHome
    // created, as paths relative to the root.
    const SourceConfig systemDefault{
        .enabled = true, .whole = false, .folders = {home.relative("Music"), home.relative("Pictures")}, .rescan = {}};
    const SourceConfig otherDefault{.enabled = false, .whole = true, .folders = {}, .rescan = {}};
    EXPECT_EQ(draft.cfg.get(),
              (SourceMap{{"sys-uuid", systemDefault}, {"backup-uuid", backup}, {"nas-uuid", otherDefault}}));
    EXPECT_EQ(*draft.includeOnly, "*.mp3");
    EXPECT_EQ(draft.candidates.get(), (std::vector<Candidate>{kSystem, kBackup, kNas}));
    // Defaults filled in for drives without entries do not count as changes.
    EXPECT_FALSE(draft.changed());
}

TEST(SourceDraft, EditorReadsTheEntryOrTheDefault) {
    const TempHome home({"Music"});
    const Stored stored(
        encodeSources({{"backup-uuid", {.enabled = true, .whole = true, .folders = {}, .rescan = {}}}}));
    SourceDraft draft(*stored.prefs, {kSystem, kBackup});
    draft.cfg.set({});  // no entries: each drive reads as an unconfigured one, not as saved
    EXPECT_EQ(draft.config(kSystem),
              (SourceConfig{.enabled = true, .whole = false, .folders = {home.relative("Music")}, .rescan = {}}));
    EXPECT_EQ(draft.config(kBackup), (SourceConfig{.enabled = false, .whole = true, .folders = {}, .rescan = {}}));
    EXPECT_TRUE(draft.changed()) << "a drive without an entry counts as changed";

    int announced = 0;
    const auto connection = draft.objectWillChange.connect([&] { ++announced; });
    const SourceConfig edited{.enabled = true, .whole = false, .folders = {"x"}, .rescan = core::RescanInterval::daily};
    draft.setConfig(kBackup, edited);
    EXPECT_EQ(draft.config(kBackup), edited);
    // setConfig adds an entry only for the edited drive in the emptied map. The system disk still
    // reads as its default without gaining an entry.
    EXPECT_EQ(draft.cfg->size(), 1u);
    // A single setConfig announces exactly one objectWillChange.
    EXPECT_EQ(announced, 1);
}

TEST(SourceDraft, EdgeCases) {
    const TempHome home({"Music"});
    struct Case {
        std::string name;
        std::optional<std::string> sources;      // stored "sources"
        std::optional<std::string> includeOnly;  // stored "includeOnly"
        std::function<void(SourceDraft&)> edit;
        bool changed;
        std::function<void(const Stored&)> committed;  // checks after commit(); none: nothing more
    };
    // typed returns an edit that sets the include-only text as a user would type it. The cases
    // below check which spellings still normalise to the stored *.mp3;*.flac and so leave the
    // draft unchanged.
    const auto typed = [](std::string text) { return [text](SourceDraft& d) { d.includeOnly.set(text); }; };
    const std::string mp3Flac = "*.mp3;*.flac";
    // This saved entry belongs to a drive that is not among the candidates.
    const std::string gone = json{{"gone-uuid", {{"enabled", true}, {"whole", false}, {"folders", {"Work"}}}}}.dump();
    // The cases show the rule: a change of case, spaces, commas, line breaks, blanks, a leading
    // dot or none, repeats, or an extra rejected pattern leaves the set the same, but a new order
    // counts as a change. A text made only of rejected entries commits as an empty string.
    const Case cases[] = {
        {"include-only in other case", {}, mp3Flac, typed("*.MP3;*.Flac"), false, {}},
        {"include-only with spaces", {}, mp3Flac, typed("  *.mp3 ;\t*.flac  "), false, {}},
        {"include-only with commas and line breaks", {}, mp3Flac, typed("*.mp3,*.flac\n"), false, {}},
        {"include-only with blanks between", {}, mp3Flac, typed("*.mp3 *.flac"), false, {}},
        {"include-only with a leading dot or none", {}, mp3Flac, typed(".mp3;flac"), false, {}},
        {"include-only with a repeat", {}, mp3Flac, typed("*.mp3;*.flac;*.MP3"), false, {}},
        {"include-only with a rejected entry more", {}, mp3Flac, typed("*.mp3;*.flac;*.fl?c"), false, {}},
        {"include-only in another order", {}, mp3Flac, typed("*.flac;*.mp3"), true, {}},
        {"include-only of rejected entries only",
         {},
         "*.mp3",
         typed("*.fl?c *. a/b"),
         true,
         [](const Stored& s) {
             // Once every typed entry is rejected, both the raw settings and prefs read back an
             // empty include-only.
             EXPECT_EQ(s.settings.text(Prefs::includeOnlyKey), "");
             EXPECT_EQ(s.prefs->includeOnly(), "");
         }},
        {"the same folder twice, once with a trailing /",
         {},
         {},
         [](SourceDraft& d) {
             // Adding a folder that is already listed still returns true. The form with a trailing
             // slash maps to the same relative folder, so the list keeps a single Photos.
             EXPECT_TRUE(d.add("/media/me/Backup/Photos", kBackup));
             EXPECT_TRUE(d.add("/media/me/Backup/Photos", kBackup));
             EXPECT_TRUE(d.add("/media/me/Backup/Photos/", kBackup));
             EXPECT_EQ(d.config(kBackup).folders, std::vector<std::string>{"Photos"});
         },
         true,
         [](const Stored& s) {
             EXPECT_EQ(s.prefs->sources().at("backup-uuid").folders, std::vector<std::string>{"Photos"});
         }},
        {"drives without saved entries, untouched", {}, {}, [](SourceDraft&) {}, false, {}},
        {"a drive without a saved entry toggled on and off",
         {},
         {},
         [](SourceDraft& d) {
             // The first toggle turns the unsaved backup drive on, which counts as a change. The
             // second toggle brings it back to its default, which counts as unchanged again.
             toggle(d, kBackup);
             EXPECT_TRUE(d.changed());
             toggle(d, kBackup);
         },
         false,
         {}},
        {"the system disk toggled off and on",
         {},
         {},
         [](SourceDraft& d) {
             // The system disk behaves the same: switched off and back on, it matches its default
             // again.
             toggle(d, kSystem);
             toggle(d, kSystem);
         },
         false,
         {}},
        {"\"Manually\" for a network drive with no saved interval",
         {},
         {},
         [](SourceDraft& d) {
             // Choosing manual for the NAS, which has no saved interval, counts as a change, and
             // the commit stores manual.
             SourceConfig config = d.config(kNas);
             config.rescan = core::RescanInterval::manual;
             d.setConfig(kNas, config);
         },
         true,
         [](const Stored& s) { EXPECT_EQ(s.prefs->sources().at("nas-uuid").rescan, core::RescanInterval::manual); }},
        {"a network drive's saved interval chosen again",
         json{{"nas-uuid", {{"enabled", true}, {"whole", true}, {"folders", json::array()}, {"rescan", "hourly"}}}}
             .dump(),
         {},
         [](SourceDraft& d) {
             // Choosing the saved hourly interval again leaves the draft unchanged.
             SourceConfig config = d.config(kNas);
             config.rescan = core::RescanInterval::hourly;
             d.setConfig(kNas, config);
         },
         false,
         {}},
        {"the folder order",
         json{{"backup-uuid", {{"enabled", true}, {"whole", false}, {"folders", {"a", "b"}}}}}.dump(),
         {},
         [](SourceDraft& d) {
             // Folder order counts: swapping a and b marks the draft changed.
             SourceConfig config = d.config(kBackup);
             std::swap(config.folders[0], config.folders[1]);
             d.setConfig(kBackup, config);
         },
         true,
         {}},
        {"a drive that is not mounted keeps its settings",
         gone,
         {},
         [](SourceDraft& d) { toggle(d, kBackup); },
         true,
         [](const Stored& s) {
             // The gone-uuid entry survives the commit even though its drive is not a candidate.
             // An absent key is read as an empty JSON object.
             const auto sources = json::parse(s.settings.data(Prefs::sourcesKey).value_or("{}"));
             EXPECT_EQ(sources["gone-uuid"], (json{{"enabled", true}, {"whole", false}, {"folders", {"Work"}}}));
         }},
        {"a drive that is not mounted is not compared", gone, {}, [](SourceDraft&) {}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Stored stored(c.sources, c.includeOnly);
        SourceDraft draft(*stored.prefs, {kSystem, kBackup, kNas});
        ASSERT_FALSE(draft.changed()) << "right after construction";
        c.edit(draft);
        EXPECT_EQ(draft.changed(), c.changed);
        // RecordingModel gets the store and the draft so that it can record what each applySources
        // call saw.
        RecordingModel model(stored.settings, draft);
        draft.commit(model);
        EXPECT_FALSE(draft.changed()) << "right after commit";
        // commit calls the model exactly once per commit, even when changed() was false.
        EXPECT_EQ(model.calls.size(), 1u);
        if (c.committed) c.committed(stored);
    }
}

TEST(SourceDraftAdd, WorkedCasesOnLinuxRoots) {
    const TempHome home;  // no personal folders: the system disk's list starts empty
    struct Case {
        std::string folder;
        // The drive is a reference to one of the fixture candidates and is used here for its key
        // and its name.
        const Candidate& drive;
        std::optional<std::string> stored;  // none: refused
    };
    // A stored folder is the normalised path relative to the drive root, without a leading slash:
    // repeated slashes, . and resolved .. collapse, and a trailing slash is dropped. Refused are:
    // the drive root itself, relative or empty paths, paths that climb out of the root,
    // prefix-only matches such as BackupOld, and, on the system disk, /media, /mnt and /run/media
    // paths.
    const Case cases[] = {
        // The boot volume takes any absolute path, except on a drive that comes and goes.
        {"/home/me/Music", kSystem, "home/me/Music"},
        {"/home/me/Projects", kSystem, "home/me/Projects"},  // also where a /home partition is a drive
        {"/srv/data/", kSystem, "srv/data"},
        {"/home//me/./Music/", kSystem, "home/me/Music"},
        {"/home/me/Mu\xffsic", kSystem, "home/me/Mu\xffsic"},  // bytes as they are
        {"/mediafiles/x", kSystem, "mediafiles/x"},            // whole components only
        {"/media/me/Backup/Photos", kSystem, {}},
        {"/media/me/Backup", kSystem, {}},
        {"/media", kSystem, {}},
        {"/mnt/x", kSystem, {}},
        {"/run/media/me/Stick/x", kSystem, {}},
        {"/home/me/../../media/me/Backup/x", kSystem, {}},
        {"/", kSystem, {}},
        {"//", kSystem, {}},
        {"/..", kSystem, {}},
        {"home/me", kSystem, {}},
        {"", kSystem, {}},
        // Any other drive: only below its root.
        {"/media/me/Backup/Photos/2020/", kBackup, "Photos/2020"},
        {"/media/me/Backup//Photos", kBackup, "Photos"},
        {"/media/me/Backup/a/../b", kBackup, "b"},
        {"/media/me/Backup/..x", kBackup, "..x"},
        {"/media/me/Backup", kBackup, {}},
        {"/media/me/Backup/", kBackup, {}},
        {"/media/me/Backup/.", kBackup, {}},
        {"/media/me/BackupOld/x", kBackup, {}},
        {"/media/me/Backup/../x", kBackup, {}},
        {"/media/me/Backup/..", kBackup, {}},
        {"/home/me/Music", kBackup, {}},
        {"media/me/Backup/x", kBackup, {}},
        {"/home/me/Projects", kHomePartition, "me/Projects"},
        {"/homes/me", kHomePartition, {}},
        // The kernel's folders are no drive's, however they are written; a folder named like one
        // elsewhere is an ordinary folder.
        {"/proc", kSystem, {}},
        {"/sys", kSystem, {}},
        {"/dev", kSystem, {}},
        {"/proc/1", kSystem, {}},
        {"/dev/shm/", kSystem, {}},
        {"/home/../proc", kSystem, {}},
        {"/home/me/proc", kSystem, "home/me/proc"},
        {"/srv/sys/dev", kSystem, "srv/sys/dev"},
        {"/processes", kSystem, "processes"},
    };
    // Each case starts from a fresh store and draft. The expected map is the untouched defaults
    // plus at most the one stored folder, so a refused add must leave cfg exactly as it was.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder + " on " + c.drive.name);
        const Stored stored;
        SourceDraft draft(*stored.prefs, {kSystem, kBackup, kHomePartition});
        SourceMap expected = draft.cfg.get();
        if (c.stored) expected[c.drive.key].folders.push_back(*c.stored);  // enabled and whole stay
        // add returns true exactly when a folder is stored.
        EXPECT_EQ(draft.add(c.folder, c.drive), c.stored.has_value());
        EXPECT_EQ(draft.cfg.get(), expected);
    }
}

// A link that leads into a kernel folder is refused as the folder it leads to; a real folder of
// the same name is taken.
TEST(SourceDraftAdd, ALinkIntoAKernelFolderIsRefused) {
    const TempHome home;
    const quorvanta::test::TempDir dir;
    // The link points to /proc/self, so both the link and a path through it resolve into /proc.
    std::filesystem::create_directory_symlink("/proc/self", dir / "to-proc");
    // A real directory named proc inside the temporary directory is an ordinary folder.
    std::filesystem::create_directories(dir / "proc");
    const Stored stored;
    SourceDraft draft(*stored.prefs, {kSystem});
    EXPECT_FALSE(draft.add((dir / "to-proc").string(), kSystem));
    EXPECT_FALSE(draft.add((dir / "to-proc/fd").string(), kSystem));
    ASSERT_TRUE(draft.add((dir / "proc").string(), kSystem));
    // The stored folder is the absolute path without its leading slash, the relative form the
    // system disk uses for any path.
    EXPECT_EQ(draft.config(kSystem).folders, std::vector<std::string>{(dir / "proc").string().substr(1)});
}

TEST(SourceDraftCommit, SavesThenApplies) {
    const TempHome home({"Music"});
    // The system disk's default as it appears in the stored JSON.
    const json systemDefault = {{"enabled", true}, {"whole", false}, {"folders", {home.relative("Music")}}};
    // A saved entry for a drive that is not a candidate, with a rescan value, which the commit
    // must carry through unchanged.
    const json gone = {{"enabled", true}, {"whole", true}, {"folders", json::array()}, {"rescan", "daily"}};
    struct Case {
        std::string name;
        std::optional<std::string> sources;
        std::optional<std::string> includeOnly;
        std::function<void(SourceDraft&)> edit;
        json expectedSources;
        std::string expectedIncludeOnly;
    };
    // Even an untouched draft writes the entries of both candidates, defaults included, and an
    // empty include-only.
    const Case cases[] = {
        {"an untouched draft on a fresh installation",
         {},
         {},
         [](SourceDraft&) {},
         {{"sys-uuid", systemDefault}, {"backup-uuid", kDriveOff}},
         ""},
        {"edits merged into the saved map",
         json{{"gone-uuid", gone}, {"backup-uuid", kDriveOff}}.dump(),
         "*.mp3",
         [](SourceDraft& d) {
             // The backup drive is switched on but not whole, so the added Photos folder goes into
             // its folder list.
             d.setConfig(kBackup, {.enabled = true, .whole = false, .folders = {}, .rescan = {}});
             EXPECT_TRUE(d.add("/media/me/Backup/Photos", kBackup));
             // /srv/data is appended after the default Music folder.
             EXPECT_TRUE(d.add("/srv/data", kSystem));
             // On commit this normalises to *.mp3;*.flac;*.wav: lower case, *. added in front of
             // MP3 and .wav, and every separator turned into ;.
             d.includeOnly.set(" MP3, *.Flac ;.wav\n");
         },
         {{"gone-uuid", gone},
          {"sys-uuid", {{"enabled", true}, {"whole", false}, {"folders", {home.relative("Music"), "srv/data"}}}},
          {"backup-uuid", {{"enabled", true}, {"whole", false}, {"folders", {"Photos"}}}}},
         "*.mp3;*.flac;*.wav"},
        {"rejected entries dropped",
         {},
         {},
         [](SourceDraft& d) { d.includeOnly.set("*.mp3;*.fl?c;*.mp3"); },
         {{"sys-uuid", systemDefault}, {"backup-uuid", kDriveOff}},
         "*.mp3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Stored stored(c.sources, c.includeOnly);
        SourceDraft draft(*stored.prefs, {kSystem, kBackup});
        EXPECT_FALSE(draft.changed()) << "right after construction";
        c.edit(draft);
        RecordingModel model(stored.settings, draft);
        draft.commit(model);

        // The model records the stored sources and include-only as they were when applySources
        // ran. These checks therefore show that the store is written before the model applies the
        // settings.
        ASSERT_EQ(model.calls.size(), 1u) << "applySources once";
        const auto& call = model.calls[0];
        ASSERT_TRUE(call.sources) << "\"sources\" written before applySources";
        EXPECT_EQ(json::parse(*call.sources), c.expectedSources);
        EXPECT_EQ(call.includeOnly, c.expectedIncludeOnly) << "\"includeOnly\" written before applySources";
        // The draft's own text, as the model saw it, has already been replaced by the normalised
        // form.
        EXPECT_EQ(call.draftIncludeOnly, c.expectedIncludeOnly);
        EXPECT_EQ(*draft.includeOnly, c.expectedIncludeOnly);
        EXPECT_EQ(stored.prefs->includeOnly(), c.expectedIncludeOnly);
        // Decoding the expected JSON gives the same map that prefs reads back.
        EXPECT_EQ(stored.prefs->sources(), decodeSources(c.expectedSources.dump()));
        EXPECT_FALSE(draft.changed()) << "right after commit";
    }
}

// Two drafts over one store, as the settings and the first-run chooser (or the new-drive banner)
// hold them: what one saves reaches the other, which never applies an older choice over it, and
// keeps the edits of the drives that nobody saved.
TEST(SourceDraftFollowsTheStore, AChoiceSavedElsewhereIsNeverUndone) {
    const TempHome home;
    const SourceConfig on{.enabled = true, .whole = true, .folders = {}, .rescan = {}};
    const SourceConfig photos{.enabled = true, .whole = false, .folders = {"Photos"}, .rescan = {}};
    const SourceConfig off{.enabled = false, .whole = true, .folders = {}, .rescan = {}};
    struct Case {
        std::string name;
        std::function<void(SourceDraft&)> settingsEdit;  // made first, not applied
        std::function<void(SourceDraft&)> elsewhere;     // edited in the other draft, then committed
        SourceConfig backup;                             // the settings' draft afterwards
        SourceConfig nas;
        std::string includeOnly;
        bool changed;
    };
    // After another draft commits, a drive whose saved value that commit changed takes the saved
    // value over this draft's edit. A drive the commit left as saved keeps this draft's edit, and
    // the include-only text follows the same rule.
    const Case cases[] = {
        {"an untouched draft takes the commit and has nothing to apply",
         [](SourceDraft&) {},
         [&](SourceDraft& d) { d.setConfig(kBackup, photos); },
         photos, off, "", false},
        {"an edit of another drive stays beside the commit",
         [&](SourceDraft& d) { d.setConfig(kNas, on); },
         [&](SourceDraft& d) { d.setConfig(kBackup, photos); },
         photos, on, "", true},
        {"an edit of the same drive gives way to the later choice",
         [&](SourceDraft& d) { d.setConfig(kBackup, on); },
         [&](SourceDraft& d) { d.setConfig(kBackup, photos); },
         photos, off, "", false},
        {"a commit that leaves a drive as saved keeps its edit",
         [&](SourceDraft& d) { d.setConfig(kBackup, on); },
         [&](SourceDraft& d) { d.setConfig(kNas, off); },
         on, off, "", true},
        {"typed file types give way to saved ones",
         [](SourceDraft& d) { d.includeOnly.set("*.flac"); },
         [](SourceDraft& d) { d.includeOnly.set("mp3"); },
         off, off, "*.mp3", false},
        {"typed file types stay when the commit saved the same ones",
         [](SourceDraft& d) { d.includeOnly.set("*.flac"); },
         [&](SourceDraft& d) { d.setConfig(kBackup, on); },
         on, off, "*.flac", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Stored stored;
        SourceDraft settings(*stored.prefs, {kSystem, kBackup, kNas});
        SourceDraft chooser(*stored.prefs, {kSystem, kBackup, kNas});
        c.settingsEdit(settings);
        int announced = 0;
        const auto link = settings.objectWillChange.connect([&] { ++announced; });
        c.elsewhere(chooser);
        RecordingModel elsewhere(stored.settings, chooser);
        // Only the chooser is committed here; the settings draft is not called, yet the checks
        // below expect it to be updated.
        chooser.commit(elsewhere);

        EXPECT_EQ(settings.config(kBackup), c.backup);
        EXPECT_EQ(settings.config(kNas), c.nas);
        EXPECT_EQ(*settings.includeOnly, c.includeOnly);
        EXPECT_EQ(settings.changed(), c.changed);
        EXPECT_FALSE(chooser.changed());
        // A snapshot of the store after the other draft's commit, compared after the settings' own
        // commit when that commit has nothing to change.
        const SourceMap savedElsewhere = stored.prefs->sources();

        // "Apply changes" now saves the settings' edits on top of the other commit.
        RecordingModel applied(stored.settings, settings);
        settings.commit(applied);
        EXPECT_EQ(stored.prefs->sources().at("backup-uuid"), c.backup);
        EXPECT_EQ(stored.prefs->sources().at("nas-uuid"), c.nas);
        if (!c.changed) {
            EXPECT_EQ(stored.prefs->sources(), savedElsewhere) << "nothing of the commit undone";
        }
        EXPECT_EQ(stored.prefs->includeOnly(), c.includeOnly);
        EXPECT_FALSE(settings.changed());
        EXPECT_FALSE(chooser.changed()) << "and the other draft follows the settings' commit in turn";
    }
}

TEST(SourceDraftFollowsTheDrives, DrivesThatComeAndGoKeepTheEditsOfThoseStillThere) {
    const TempHome home;
    const SourceConfig on{.enabled = true, .whole = true, .folders = {}, .rescan = {}};
    const SourceConfig off{.enabled = false, .whole = true, .folders = {}, .rescan = {}};
    // The NAS was answered "No" in the new-drive banner: stored, switched off.
    const Stored stored(encodeSources({{"nas-uuid", off}}), "*.mp3");
    // The NAS is saved but is not yet a candidate.
    SourceDraft draft(*stored.prefs, {kSystem, kBackup});
    draft.setConfig(kBackup, on);
    draft.includeOnly.set("*.flac");
    int announced = 0;
    const auto link = draft.objectWillChange.connect([&] { ++announced; });

    // The same drives in the same order.
    draft.setCandidates({kSystem, kBackup});
    EXPECT_EQ(announced, 0) << "the same drives: nothing changes";

    // The NAS arrives in the middle, and the candidates keep the order given.
    draft.setCandidates({kSystem, kNas, kBackup});
    EXPECT_GT(announced, 0);
    EXPECT_EQ(draft.candidates.get(), (std::vector<Candidate>{kSystem, kNas, kBackup}));
    EXPECT_EQ(draft.config(kNas), off) << "a drive that came starts from its saved value";
    EXPECT_EQ(draft.config(kBackup), on) << "the edit of a drive still there stays";
    EXPECT_EQ(*draft.includeOnly, "*.flac");

    draft.setConfig(kNas, on);  // the drive answered "No" can be switched on
    // The backup drive's unapplied edit, switched on, leaves the draft along with the drive.
    draft.setCandidates({kSystem, kNas});
    EXPECT_EQ(draft.cfg->count("backup-uuid"), 0u) << "a drive that went leaves the draft";
    EXPECT_EQ(draft.config(kNas), on);
    EXPECT_TRUE(draft.changed());

    RecordingModel model(stored.settings, draft);
    draft.commit(model);
    EXPECT_EQ(stored.prefs->sources().at("nas-uuid"), on);
    EXPECT_EQ(stored.prefs->sources().count("backup-uuid"), 0u) << "the drive that went was not written";

    // The backup drive returns after a commit that did not write it, so it reads as off again and
    // the draft has no change.
    draft.setCandidates({kSystem, kNas, kBackup});
    EXPECT_EQ(draft.config(kBackup), off) << "back again: its saved value, the unapplied edit is gone";
    EXPECT_FALSE(draft.changed());
}

}  // namespace
}  // namespace quorvanta::app::test
