/*
 * Typed tests run one contract over MemorySettings and FileSettings through StoreMaker, whose
 * reopen gives a new FileSettings over the same path, so values must survive the file itself.
 * Change notices are posted to an Executor, either a SerialQueue held shut by a gate or one that
 * runs tasks inline, and the tests check which changes reach which observers, on what thread and
 * after which write. The SettingsFile tests cover FileSettings alone: a file that cannot be read
 * whole is moved aside under a fresh name before the first write, unknown keys survive a rewrite,
 * the folders and file are private, text that is not UTF-8 is replaced, and the default path
 * follows XDG_CONFIG_HOME.
 */
#include "platform/dispatch/SerialQueue.h"
#include "platform/settings/FileSettings.h"
#include "platform/settings/Settings.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/EnvOverride.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorvanta::platform {
namespace {

namespace fs = std::filesystem;
using quorvanta::test::readFile;
using quorvanta::test::TempDir;

// Makes a store of one kind; `reopen` gives a new store over what the previous one kept (for the
// memory store, the same store: it keeps nothing beyond itself).
template <class Store>
struct StoreMaker;

// `kept(key)` reads a text as the store keeps it beyond memory: from a new store over its file for
// the file store, from the store itself for the memory store.
template <>
struct StoreMaker<MemorySettings> {
    // make and reopen give the same object, so values need only outlive the block that set them.
    Settings& make() { return store; }
    Settings& reopen() { return store; }
    std::optional<std::string> kept(std::string_view key) const { return store.text(key); }
    MemorySettings store;
};

template <>
struct StoreMaker<FileSettings> {
    Settings& make() {
        // The new store is built, and reads the file, before the old one is destroyed, so whatever
        // the old store wrote must already be on disk.
        store = std::make_unique<FileSettings>(path());
        return *store;
    }
    Settings& reopen() { return make(); }
    // A fresh store over the path sees only what reached the file, never the open store's memory.
    std::optional<std::string> kept(std::string_view key) const { return FileSettings(path()).text(key); }
    // The Quorvanta folder does not exist yet, so the first write has to create it.
    fs::path path() const { return dir / "Quorvanta" / "settings.json"; }
    TempDir dir;
    std::unique_ptr<FileSettings> store;
};

template <class Store>
class SettingsStore : public ::testing::Test {
protected:
    StoreMaker<Store> maker;
};

using Stores = ::testing::Types<MemorySettings, FileSettings>;
TYPED_TEST_SUITE(SettingsStore, Stores);

TYPED_TEST(SettingsStore, EveryKindRoundTrips) {
    // The empty name and the non-ASCII name check that list entries are kept exactly as given.
    const std::vector<std::string> folders = {"/home/u/Music", "", "/ünï/cödé"};
    const std::string categories = R"([{"id":"audio","name":"","symbol":"music.note","patterns":"*.mp3"}])";
    {
        Settings& s = this->maker.make();
        s.setBoolean("confirmTrash", false);
        s.setInteger("hotkeyCode", -49);
        // INT64_MAX cannot be held exactly by a double, so this value only round-trips if the file
        // store keeps integers as integers.
        s.setInteger("big", INT64_MAX);
        s.setReal("ratio", 0.25);
        s.setText("language", "pt-BR");
        s.setTextList("contentFolders", folders);
        s.setTextList("hiddenVolumes", {});
        s.setData("categories", categories);
    }
    Settings& s = this->maker.reopen();
    EXPECT_EQ(s.boolean("confirmTrash"), false);
    EXPECT_EQ(s.integer("hotkeyCode"), -49);
    EXPECT_EQ(s.integer("big"), INT64_MAX);
    EXPECT_EQ(s.real("ratio"), 0.25);
    // The stored value -49 was set as an integer.
    EXPECT_EQ(s.real("hotkeyCode"), -49.0) << "an integer reads as a real too";
    EXPECT_EQ(s.text("language"), "pt-BR");
    EXPECT_EQ(s.textList("contentFolders"), folders);
    EXPECT_EQ(s.textList("hiddenVolumes"), std::vector<std::string>{});
    EXPECT_EQ(s.data("categories"), categories);
}

TYPED_TEST(SettingsStore, AbsentAndOtherKindsReadAsAbsent) {
    Settings& s = this->maker.make();
    EXPECT_EQ(s.boolean("localAPI"), std::nullopt);
    EXPECT_EQ(s.text("language"), std::nullopt);
    s.setText("language", "de");
    s.setBoolean("localAPI", true);
    s.setTextList("mixed", {"a"});
    EXPECT_EQ(s.integer("language"), std::nullopt);
    EXPECT_EQ(s.boolean("language"), std::nullopt);
    EXPECT_EQ(s.textList("language"), std::nullopt);
    EXPECT_EQ(s.integer("localAPI"), std::nullopt) << "a boolean is not an integer";
    EXPECT_EQ(s.real("localAPI"), std::nullopt);
    EXPECT_EQ(s.text("mixed"), std::nullopt);
    // NaN is set here and reads back as absent in both stores.
    s.setReal("nan", std::nan(""));
    EXPECT_EQ(s.real("nan"), std::nullopt);
    s.remove("language");
    EXPECT_EQ(s.text("language"), std::nullopt);
    // For the memory store this is the same object, so the check is about remove, not about
    // persistence.
    Settings& again = this->maker.reopen();
    EXPECT_EQ(again.text("language"), std::nullopt);
    EXPECT_EQ(again.boolean("localAPI"), true);
}

TYPED_TEST(SettingsStore, OverlayWinsAndIsNeverStored) {
    {
        Settings& s = this->maker.make();
        s.setText("kindStyle", "stored");
        s.setOverlay("kindStyle", "one run");  // a literal must land as text, not as a boolean
        EXPECT_EQ(s.text("kindStyle"), "one run");
        s.setText("kindStyle", "changed");
        EXPECT_EQ(s.text("kindStyle"), "one run") << "the overlay is read first";
        s.setOverlay("onlyInOverlay", true);
        EXPECT_EQ(s.boolean("onlyInOverlay"), true);
    }
    // Only the file store's reopen gives a new object; on the memory store the overlay would still
    // be in place.
    if constexpr (std::is_same_v<TypeParam, FileSettings>) {
        Settings& s = this->maker.reopen();
        EXPECT_EQ(s.text("kindStyle"), "changed");
        EXPECT_EQ(s.boolean("onlyInOverlay"), std::nullopt);
    }
}

TYPED_TEST(SettingsStore, ReadsAreSafeWhileAnotherThreadWrites) {
    constexpr int kWrites = 60;  // each one a whole, flushed file for the file store
    Settings& s = this->maker.make();
    std::atomic<bool> stop{false};
    std::atomic<int> badReads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            while (!stop.load()) {
                const auto value = s.integer("counter");
                // Every value written lies in 0 to 59, so anything outside that range is a torn or
                // garbled read.
                if (value && (*value < 0 || *value >= kWrites)) badReads.fetch_add(1);
                (void)s.textList("list");
            }
        });
    for (int i = 0; i < kWrites; ++i) {
        s.setInteger("counter", i);
        s.setTextList("list", std::vector<std::string>(static_cast<std::size_t>(i % 5), "x"));
    }
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(badReads.load(), 0);
    // The last value written is kWrites - 1, that is 59.
    EXPECT_EQ(s.integer("counter"), kWrites - 1);
}

TYPED_TEST(SettingsStore, ChangeNoticesReachOnlyTheKeysLiveObservers) {
    // Each case holds the observers' queue while it acts, so that a notice can wait on it, then
    // lets it run. The observer of "kindStyle" records what it reads.
    struct Case {
        const char* what;
        std::optional<std::string> before;  // "kindStyle" before observing; none: absent
        std::function<void(Settings&)> act;
        // dropBeforeActing ends the observation before the change; dropWhileWaiting ends it after
        // the notice is posted but before the gate lets it run.
        enum { keep, dropBeforeActing, dropWhileWaiting } token = keep;
        int calls;
        std::optional<std::string> read;  // what each call reads
    };
    // The overlay case expects no call, because an overlay is not a stored change. The "another
    // kind" case expects one call that reads nothing, because text() on a boolean is absent. In
    // the two-sets case both calls read "badge", because the queue stays shut until both sets are
    // done.
    const Case cases[] = {
        {"a set", "badge", [](Settings& s) { s.setText("kindStyle", "description"); }, Case::keep, 1, "description"},
        {"a set of another kind of value", "badge", [](Settings& s) { s.setBoolean("kindStyle", true); }, Case::keep, 1,
         std::nullopt},
        {"a remove", "badge", [](Settings& s) { s.remove("kindStyle"); }, Case::keep, 1, std::nullopt},
        {"two sets: two calls, each reading the newer value", std::nullopt,
         [](Settings& s) {
             s.setText("kindStyle", "description");
             s.setText("kindStyle", "badge");
         },
         Case::keep, 2, "badge"},
        {"another key", "badge", [](Settings& s) { s.setText("appearance", "dark"); }, Case::keep, 0, "badge"},
        {"the overlay", "badge", [](Settings& s) { s.setOverlay("kindStyle", "description"); }, Case::keep, 0,
         "description"},
        {"a token dropped before the change", "badge", [](Settings& s) { s.setText("kindStyle", "description"); },
         Case::dropBeforeActing, 0, "description"},
        {"a token dropped while the notice waits", "badge", [](Settings& s) { s.setText("kindStyle", "description"); },
         Case::dropWhileWaiting, 0, "description"},
    };
    for (const auto& c : cases) {
        Settings& s = this->maker.make();
        if (c.before)
            s.setText("kindStyle", *c.before);
        else
            s.remove("kindStyle");
        SerialQueue observers("quorvanta.test");
        std::mutex mutex;  // guards the records below
        int calls = 0, offQueue = 0;
        std::vector<std::optional<std::string>> reads;
        // The Connection is kept in an optional so that a case can drop it by reset; the
        // dropWhileWaiting case expects 0 calls, so dropping it also silences a notice already
        // posted.
        std::optional<Connection> token = s.observe("kindStyle", observers, [&] {
            const auto now = s.text("kindStyle");
            std::lock_guard lock(mutex);
            ++calls;
            if (!observers.isCurrent()) ++offQueue;
            reads.push_back(now);
        });
        int othersCalls = 0;
        // `other` stays alive for the whole case; only the "another key" case may reach it.
        auto other = s.observe("appearance", observers, [&] { ++othersCalls; });

        std::promise<void> gate;
        // This task holds the observers' queue shut until the gate is set, so every notice posted
        // by the action waits behind it.
        observers.async([opened = gate.get_future().share()] { opened.wait(); });
        if (c.token == Case::dropBeforeActing) token.reset();
        c.act(s);
        if (c.token == Case::dropWhileWaiting) token.reset();
        {
            std::lock_guard lock(mutex);
            // A count of 0 here shows that no notice ran inline on the writing thread.
            EXPECT_EQ(calls, 0) << c.what << ": called before its queue ran";
        }
        gate.set_value();
        // The empty sync is queued after every notice, so once it returns they have all run.
        observers.sync([] {});

        EXPECT_EQ(s.text("kindStyle"), c.read) << c.what;
        std::lock_guard lock(mutex);
        EXPECT_EQ(calls, c.calls) << c.what;
        EXPECT_EQ(offQueue, 0) << c.what << ": called on another thread than the named queue";
        for (const auto& read : reads) EXPECT_EQ(read, c.read) << c.what;
        EXPECT_EQ(othersCalls, std::string(c.what) == "another key" ? 1 : 0) << c.what;
    }
}

// An executor that runs each task at once, inside post.
class InlineExecutor final : public Executor {
public:
    // Because it runs each task inside post, the observer runs on the writing thread during the
    // setter's own call.
    void post(Task task) override { task(); }
};

// kept reads the value from a new store over the file, so it sees the new value only if the notice
// is sent after the file was written. The callback reads and writes the same store, which only
// works if the store's locks are no longer held when the notice is sent.
TYPED_TEST(SettingsStore, NoticeComesAfterThePersistAndOutsideTheLocks) {
    Settings& s = this->maker.make();
    InlineExecutor inlineExecutor;
    std::vector<std::optional<std::string>> kept;
    // Reading, and writing another key, inside the call would wait for ever on a lock still held.
    auto token = s.observe("kindStyle", inlineExecutor, [&] {
        kept.push_back(this->maker.kept("kindStyle"));
        s.setInteger("kindStyleChanges", s.integer("kindStyleChanges").value_or(0) + 1);
    });
    s.setText("kindStyle", "description");
    s.remove("kindStyle");
    // The set is seen as "description" and the remove as absent. The callback's own writes to
    // kindStyleChanges bring the counter to 2 and send no notice to this observer.
    EXPECT_EQ(kept, (std::vector<std::optional<std::string>>{"description", std::nullopt}));
    EXPECT_EQ(s.integer("kindStyleChanges"), 2);
}

TYPED_TEST(SettingsStore, LastNoticeReadsTheLastValueOfTwoWritingThreads) {
    constexpr int kWrites = 40;  // per thread; each one a whole, flushed file for the file store
    Settings& s = this->maker.make();
    SerialQueue observers("quorvanta.test");
    // Updated only by tasks on `observers`, and read after the empty sync, so no lock is needed.
    int calls = 0;  // on `observers` only
    std::optional<std::string> lastRead;
    auto token = s.observe("language", observers, [&] {
        ++calls;
        lastRead = s.text("language");
    });
    std::vector<std::thread> writers;
    for (const char* prefix : {"a", "b"})
        writers.emplace_back([&s, prefix] {
            for (int i = 0; i < kWrites; ++i) s.setText("language", prefix + std::to_string(i));
        });
    for (auto& t : writers) t.join();
    observers.sync([] {});
    const auto last = s.text("language");
    ASSERT_TRUE(last == "a" + std::to_string(kWrites - 1) || last == "b" + std::to_string(kWrites - 1)) << *last;
    // Each of the 2 × 40 writes gives its own call; none are merged.
    EXPECT_EQ(calls, 2 * kWrites);
    // The last notice runs after the last write was stored, so it reads the final value whichever
    // thread wrote it.
    EXPECT_EQ(lastRead, last);
}

// Every entry of a folder with its bytes ("<folder>" for a folder, its entries under "name/…").
std::map<std::string, std::string> settingsFolderContents(const fs::path& folder) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Names are relative to `folder`, so entries in subfolders show as "name/…".
        const std::string name = fs::relative(entry.path(), folder).string();
        found[name] = entry.is_directory() ? std::string("<folder>") : readFile(entry.path());
    }
    return found;
}

TEST(SettingsFile, AFileThatCannotBeReadInFullIsKeptAsideBeforeTheFirstWrite) {
    using Kind = SettingsProblem::Kind;
    using namespace std::string_literals;
    struct Case {
        const char* what;
        std::optional<std::string> bytes;  // none: no file
        std::optional<Kind> problem;       // none: nothing wrong
        std::string detail;                // a part of the problem's detail
        bool keepOfflineKept = false;      // "keepOffline": false still reads after the reopen
    };
    // 200 levels of arrays inside the object, deeper than the store accepts.
    const std::string deep = "{\"a\":" + std::string(200, '[') + std::string(200, ']') + "}";
    const Case cases[] = {
        {"missing", std::nullopt, std::nullopt, ""},
        {"empty", "", Kind::empty, ""},
        {"not JSON", "language=de\n", Kind::notJSON, "parse error at line 1, column 1"},
        {"truncated", R"({"language": "de", "confirmTrash": tr)", Kind::notJSON, "parse error"},
        {"a missing comma", "{\"language\": \"de\"\n \"keepOffline\": false}", Kind::notJSON, "line 2, column 14"},
        {"top level not an object", R"(["language", "de"])", Kind::notAnObject, ""},
        {"nesting deeper than the bound", deep, Kind::tooDeep, ""},
        {"non-UTF-8 bytes", "{\"language\": \"d\xff\xfe\"}", Kind::notJSON, "ill-formed UTF-8"},
        {"garbage after the object", "{\"language\": \"de\"}\ngarbage", Kind::notJSON, "line 2, column 1"},
        {"a NUL byte and garbage after the object", "{\"language\": \"de\"}\n\0garbage"s, Kind::notJSON,
         "parse error at line 2, column 1: a NUL byte, which JSON text never holds"},
        {"a NUL byte alone after the object", "{\"language\": \"de\"}\0"s, Kind::notJSON,
         "line 1, column 19: a NUL byte"},
        {"one value of the wrong kind", R"({"language": 5, "keepOffline": false})", Kind::otherKind, "language", true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto path = dir / "settings.json";
        const auto aside = dir / "settings.json.unreadable";
        // With no bytes the file is never created, which covers the "missing" case.
        if (c.bytes) dir.write("settings.json", *c.bytes);
        SerialQueue observers("quorvanta.test");
        int told = 0;  // on `observers` only
        FileSettings settings(path);
        // The callback counts each notice that the bytes were moved aside, on the observers'
        // queue.
        const auto token = settings.observeKeptAside(observers, [&] { ++told; });
        EXPECT_EQ(settings.text("language"), std::nullopt) << c.what;
        // keepOffline survives only in the otherKind case, where the object itself parsed.
        EXPECT_EQ(settings.boolean("keepOffline"), c.keepOfflineKept ? std::optional(false) : std::nullopt)
            << c.what << ": only the value of the wrong kind may be lost";
        const auto problem = settings.problem();
        EXPECT_EQ(problem.has_value(), c.problem.has_value()) << c.what;
        if (problem && c.problem) {
            EXPECT_EQ(problem->kind, *c.problem) << c.what;
            EXPECT_NE(problem->detail.find(c.detail), std::string::npos) << c.what << ": " << problem->detail;
        }
        if (c.problem == Kind::otherKind) {
            // "language" held 5 while text was asked for, so the problem names the text kind as
            // the one wanted.
            EXPECT_EQ(problem->wanted, SettingKind::text) << c.what;
        }
        // Reading changes nothing on disk.
        EXPECT_EQ(fs::exists(path), c.bytes.has_value()) << c.what;
        if (c.bytes) {
            EXPECT_EQ(readFile(path), *c.bytes) << c.what;
        }

        // There are two writes so that the check further down can show the move aside happens only
        // once.
        settings.setBoolean("confirmTrash", true);
        settings.setBoolean("confirmTrash", false);
        ASSERT_FALSE(settings.lastWriteError()) << c.what << ": " << settings.lastWriteError().message();
        const auto written = nlohmann::json::parse(readFile(path));
        ASSERT_TRUE(written.is_object()) << c.what;
        EXPECT_EQ(written.value("confirmTrash", true), false) << c.what;
        // Even in the otherKind case the value 5 is not written back; it is left in the copy kept
        // aside.
        EXPECT_FALSE(written.contains("language")) << c.what << ": the value that could not be used stays aside";
        // This waits for the kept-aside notice to run before `told` is read.
        observers.sync([] {});
        if (c.problem) {
            // The copy kept aside holds the original bytes unchanged.
            EXPECT_EQ(readFile(aside), *c.bytes) << c.what << ": the user's bytes";
            EXPECT_EQ(settings.keptAside(), aside) << c.what;
            EXPECT_EQ(told, 1) << c.what << ": told once, though written twice";
        } else {
            EXPECT_FALSE(fs::exists(aside)) << c.what;
            EXPECT_EQ(settings.keptAside(), std::nullopt) << c.what;
            EXPECT_EQ(told, 0) << c.what;
        }
        FileSettings reopened(path);
        EXPECT_EQ(reopened.boolean("confirmTrash"), false) << c.what;
        EXPECT_EQ(reopened.boolean("keepOffline"), c.keepOfflineKept ? std::optional(false) : std::nullopt) << c.what;
        // The reopened file shows no problem because it now holds only what this store wrote.
        EXPECT_EQ(reopened.problem(), std::nullopt) << c.what << ": the new file reads whole";
    }
}

TEST(SettingsFile, AFolderInItsPlaceIsKeptAsideWhole) {
    TempDir dir;
    const auto path = dir / "settings.json";
    // This makes settings.json a folder holding notes.txt.
    dir.write("settings.json/notes.txt", "mine");
    FileSettings settings(path);
    ASSERT_TRUE(settings.problem());
    EXPECT_EQ(settings.problem()->kind, SettingsProblem::Kind::folder);
    settings.setText("language", "nl");
    ASSERT_FALSE(settings.lastWriteError()) << settings.lastWriteError().message();
    // The whole folder was renamed, with its contents, to the aside name.
    EXPECT_EQ(readFile(dir / "settings.json.unreadable/notes.txt"), "mine");
    EXPECT_EQ(FileSettings(path).text("language"), "nl");
}

TEST(SettingsFile, AnEarlierKeptCopyIsNeverReplaced) {
    TempDir dir;
    const auto path = dir / "settings.json";
    dir.write("settings.json.unreadable", "kept last week");
    dir.write("settings.json.unreadable-2", "kept yesterday");
    dir.write("settings.json", "{ broken");
    FileSettings settings(path);
    settings.setText("language", "pt_BR");
    ASSERT_FALSE(settings.lastWriteError()) << settings.lastWriteError().message();
    // Both earlier names are taken, so the next suffix, -3, is used.
    EXPECT_EQ(settings.keptAside(), dir / "settings.json.unreadable-3");
    // The rewritten file is indented by two spaces and ends with a newline.
    EXPECT_EQ(settingsFolderContents(dir.path()),
              (std::map<std::string, std::string>{{"settings.json", "{\n  \"language\": \"pt_BR\"\n}\n"},
                                                  {"settings.json.unreadable", "kept last week"},
                                                  {"settings.json.unreadable-2", "kept yesterday"},
                                                  {"settings.json.unreadable-3", "{ broken"}}));
}

// A value read as another kind only after this store rewrote the file stays in it, as unknown
// values do: the file is the store's own by then.
TEST(SettingsFile, AValueOfTheWrongKindFoundAfterARewriteStaysInTheFile) {
    TempDir dir;
    const auto path = dir.write("settings.json", R"({"language": 5})");
    FileSettings settings(path);
    // The file parses as an object, and "language" has not yet been read as text, so this first
    // rewrite finds nothing wrong and moves nothing aside.
    settings.setBoolean("confirmTrash", true);
    EXPECT_EQ(settings.text("language"), std::nullopt);
    ASSERT_TRUE(settings.problem());
    EXPECT_EQ(settings.problem()->kind, SettingsProblem::Kind::otherKind);
    settings.setBoolean("confirmTrash", false);
    // Once the file is the store's own, the wrong-kind value is carried through rewrites like an
    // unknown key.
    EXPECT_EQ(nlohmann::json::parse(readFile(path)).at("language"), 5);
    EXPECT_EQ(settings.keptAside(), std::nullopt);
    EXPECT_FALSE(fs::exists(dir / "settings.json.unreadable"));
}

// A file the account may not read: a child drops to another uid (root reads everything) and works
// in a folder of its own under /tmp, which it removes again.
TEST(SettingsFile, AFileThatCannotBeOpenedIsKeptAsideToo) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another uid";
    const auto outcome = quorvanta::test::runInChild([]() -> std::string {
        // The group is switched first, because after setuid drops root the process can no longer
        // change its group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) return "skip: cannot switch to uid 65534";
        char folder[] = "/tmp/quorvanta-settings-XXXXXX";
        if (!::mkdtemp(folder)) return "skip: uid 65534 cannot make a folder in /tmp";
        const fs::path path = fs::path(folder) / "settings.json";
        const std::string mine = R"({"language": "it"})";
        std::string result = "ok";
        {
            std::ofstream(path) << mine;
            ::chmod(path.c_str(), 0);
            FileSettings settings(path);
            const auto problem = settings.problem();
            settings.setText("language", "ja");
            ::chmod((fs::path(folder) / "settings.json.unreadable").c_str(), 0600);
            if (!problem || problem->kind != SettingsProblem::Kind::cannotRead)
                result = "no cannotRead problem";
            else if (problem->error != std::errc::permission_denied)
                result = "error " + problem->error.message();
            else if (settings.lastWriteError())
                result = "write: " + settings.lastWriteError().message();
            else if (readFile(fs::path(folder) / "settings.json.unreadable") != mine)
                result = "the user's bytes were not kept";
            else if (FileSettings(path).text("language") != "ja")
                result = "the new file was not written";
        }
        std::error_code ignored;
        // Errors are ignored so that the cleanup never changes the result.
        fs::remove_all(folder, ignored);
        return result;
    });
    ASSERT_TRUE(outcome.succeeded) << outcome.output;
    // The child reports a skip as output beginning with "skip: "; the 6 characters of that prefix
    // are cut off.
    if (outcome.output.starts_with("skip: ")) GTEST_SKIP() << outcome.output.substr(6);
    EXPECT_EQ(outcome.output, "ok");
}

TEST(SettingsFile, UnknownKeysSurviveARewrite) {
    TempDir dir;
    const auto path = dir.write("settings.json", R"({"futureKey": {"nested": [1, 2, {"x": null}]}, "language": "fr"})");
    FileSettings settings(path);
    settings.setText("language", "it");
    const auto written = nlohmann::json::parse(readFile(path));
    // The nested unknown value survives the rewrite whole, including its null.
    EXPECT_EQ(written.at("futureKey"), nlohmann::json::parse(R"({"nested": [1, 2, {"x": null}]})"));
    EXPECT_EQ(written.at("language"), "it");
}

TEST(SettingsFile, FolderAndFileArePrivate) {
    TempDir dir;
    const auto path = dir / "config" / "Quorvanta" / "settings.json";
    FileSettings settings(path);
    // Opening a store alone writes nothing to disk.
    EXPECT_FALSE(fs::exists(path)) << "nothing is written before a change";
    settings.setText("language", "ja");
    // Both folders the write created, not only the last one, are private to the account.
    EXPECT_EQ(test::fileMode(dir / "config"), 0700u);
    EXPECT_EQ(test::fileMode(dir / "config" / "Quorvanta"), 0700u);
    EXPECT_EQ(test::fileMode(path), 0600u);
    // No temporary files are left beside it.
    std::vector<std::string> names;
    // Only settings.json is left in the folder, so no temporary file from the write remains.
    for (const auto& entry : fs::directory_iterator(path.parent_path())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
}

TEST(SettingsFile, NamesThatAreNotUtf8AreWrittenReplaced) {
    TempDir dir;
    const auto path = dir / "settings.json";
    FileSettings settings(path);
    settings.setTextList("contentFolders", {"/home/u/caf\xe9"});
    ASSERT_FALSE(settings.lastWriteError());
    // The byte that is not valid UTF-8 comes back as the replacement sequence, and the rest of the
    // name is kept.
    EXPECT_EQ(FileSettings(path).textList("contentFolders"), std::vector<std::string>{"/home/u/caf\xef\xbf\xbd"});
}

TEST(SettingsFile, DefaultPathFollowsXdgConfigHome) {
    struct Case {
        std::optional<std::string> xdg;
        std::string expected;
    };
    // A relative or empty XDG_CONFIG_HOME is ignored just as an unset one is, falling back to
    // $HOME/.config.
    const Case cases[] = {
        {"/x/conf", "/x/conf/Quorvanta/settings.json"},
        {std::nullopt, "/h/.config/Quorvanta/settings.json"},
        {"relative/conf", "/h/.config/Quorvanta/settings.json"},
        {"", "/h/.config/Quorvanta/settings.json"},
    };
    quorvanta::test::EnvOverride home("HOME", "/h");
    for (const auto& c : cases) {
        // A nullopt value is the unset case, as the failure message shows.
        quorvanta::test::EnvOverride config("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(FileSettings::defaultPath(), c.expected) << c.xdg.value_or("(unset)");
    }
}

TEST(SettingsFile, StandardStoreIsTheDefaultFile) {
    auto* file = dynamic_cast<FileSettings*>(&standardSettings());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->path(), FileSettings::defaultPath());
    // Each call returns the same object.
    EXPECT_EQ(&standardSettings(), file);
}

}  // namespace
}  // namespace quorvanta::platform
