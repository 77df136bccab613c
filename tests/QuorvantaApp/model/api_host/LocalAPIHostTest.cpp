// The local API host: the switch and its socket, start failures as the user reads them, the
// volumes a request sees (hidden ones, catalogs, scanning ones, model order), independence from
// the application's own search, requests while the main queue shuts down, and the command-line
// tool against the host. Real sockets live in the temporary data folder; the volumes are scanned
// temporary trees; the test's thread is the main thread and runs the main queue while a client
// thread waits for its reply.
#include "QuorvantaApp/model/api_host/LocalAPIHost.h"

#include "QuorvantaCore/api/LocalAPIClient.h"
#include "QuorvantaCore/json/JSONText.h"
#include "tests/QuorvantaApp/model/app/ModelTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RunProgram.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <thread>

namespace quorvanta::app::test {
namespace {

using core::LocalAPIClient::send;

const std::string kStatus = R"({"op":"status"})";
const std::string kRemix = R"({"op":"search","query":"remix"})";
// The reply given while the main queue shuts down. It is compared as an exact string, so key order
// and spacing matter.
const std::string kShuttingDown = R"({"error":"shutting down","ok":false})";

// Runs `body` on a client thread while this thread, the main thread, runs the main queue's tasks;
// gives what `body` gave.
template <class F>
auto whileMainRuns(platform::ManualMainQueue& main, F body) {
    using Result = decltype(body());
    // Kept optional because Result need not be default-constructible, and it stays empty when body
    // throws.
    std::optional<Result> result;
    std::exception_ptr failure;
    std::atomic<bool> done{false};
    // body runs on its own thread so that this thread stays free to run the tasks the host posts
    // to the main queue while it serves a request.
    std::thread client([&] {
        try {
            result.emplace(body());
        } catch (...) {
            // The exception is carried across and rethrown here after join, so a failing body
            // fails the test instead of terminating the process.
            failure = std::current_exception();
        }
        done = true;
        main.post([] {});  // wakes the main thread to see `done`
    });
    // Runs main-queue tasks until done holds. The empty task posted by the client makes sure the
    // wait is woken to recheck after done is set.
    main.waitUntil([&] { return done.load(); });
    client.join();
    if (failure) std::rethrow_exception(failure);
    // result is always set when no exception was caught, so the dereference holds.
    return std::move(*result);
}

nlohmann::json parsed(const std::string& reply) {
    // A reply that is not a JSON object fails the expectation. An empty object is returned
    // instead, so the caller's indexing still has something to work on.
    const auto value = core::parseJSONStrict(reply);
    EXPECT_TRUE(value && value->is_object()) << reply;
    return value ? *value : nlohmann::json::object();
}

// A model whose volumes are scanned temporary trees, and a host serving it from the data folder.
class HostWorld : public ModelWorld {
public:
    // One folder to index: its name, the files in it (relative paths) and whether it stays
    // marked as scanning.
    struct Tree {
        std::string name;
        std::vector<std::string> files;
        bool scanning = false;
    };

    // The socket path lies under the data folder. The constructor body creates its parent, which
    // the deep and locked socket paths of the start-failure cases need.
    explicit HostWorld(const std::string& socket = "api.sock") : host(settings, (data() / socket).string()) {
        fs::create_directories((data() / socket).parent_path());
    }
    // Stops the server before the world and its temporary folders go away.
    ~HostWorld() { host.stop(); }

    std::string socket() const { return host.socketPath(); }

    // Configures one drive per tree, in the given order, makes the model (with the catalogs of
    // the data folder) and scans every tree into its volume.
    std::shared_ptr<AppModel> makeModel(const std::vector<Tree>& trees) {
        for (const Tree& tree : trees) {
            const fs::path root = dir / "trees" / tree.name;
            fs::create_directories(root);
            for (const std::string& file : tree.files) {
                fs::create_directories((root / file).parent_path());
                std::ofstream(root / file) << file;
            }
            // The canonical path becomes the drive's root, so the result paths and volume roots
            // that the tests compare share one spelling even when the temporary folder is reached
            // through a symlink.
            const std::string canonical = fs::canonical(root).string();
            // The "KEY-" prefix ties each drive to its SourceConfig entry, which enables the drive
            // and indexes it whole.
            drives->list.push_back(Candidate{"KEY-" + tree.name, tree.name, canonical, "", false, false});
            sources["KEY-" + tree.name] = SourceConfig{true, true, {}, {}};
        }
        prefs.setSources(sources);
        prefs.setConfigured(true);
        auto model = make({}, true);
        // Indexes volumes by tree position, relying on the model keeping the drives in the order
        // they were added.
        for (std::size_t i = 0; i < trees.size(); ++i) {
            const auto& volume = model->volumes.get()[i];
            volume->index()->scan({volume->root()}, 2, 0);
            // Set after the scan, so a tree can stay marked as scanning even though its index is
            // complete.
            volume->scanning.set(trees[i].scanning);
        }
        // The host is given the model only once every tree is indexed.
        host.model = model;
        return model;
    }

    // A catalog of an external drive that is not connected, with these entry names.
    void saveCatalog(const std::string& root, const std::vector<std::string>& names) {
        // The first entry is the catalog's root. With two names the catalog holds three entries,
        // as the status test expects.
        std::vector<IndexEntry> entries{{root}};
        for (const std::string& name : names) entries.push_back({name, 0});
        core::SnapshotInfo info;
        info.uuid = "UUID-CATALOG";
        info.root = root;
        // Saved as catalog.idx in the data folder. No connected drive has this root, so its volume
        // comes out offline.
        ASSERT_TRUE(core::test::buildIndex(entries)->save((data() / "catalog.idx").string(), info));
    }

    std::string ask(const std::string& request) {
        // send blocks until the reply arrives, and the host answers through the main queue.
        // Calling it on this thread would wait on itself, so it goes through whileMainRuns.
        return whileMainRuns(main, [&] { return send(request, socket()); });
    }

    SourceMap sources;
    LocalAPIHost host;
};

std::vector<std::string> pathsOf(const nlohmann::json& reply) {
    std::vector<std::string> paths;
    // Paths in reply order, which the search tests compare against the expected ordering.
    for (const auto& row : reply["results"]) paths.push_back(row["path"].get<std::string>());
    return paths;
}

TEST(LocalAPIHost, TheSwitchMakesAndRemovesTheSocket) {
    HostWorld world;
    const auto model = world.makeModel({{"music", {"a remix.mp3"}}});

    // With no stored "localAPI" value, apply leaves the server off.
    world.host.apply();
    EXPECT_FALSE(fs::exists(fs::symlink_status(world.socket()))) << "no \"localAPI\" means off";
    world.settings.setBoolean(LocalAPIHost::kLocalAPIKey, false);
    world.host.apply();
    EXPECT_FALSE(fs::exists(fs::symlink_status(world.socket())));
    EXPECT_EQ(world.host.server(), nullptr);

    int announced = 0;
    // Counts announcements so the test can check that switching on tells observers at least once.
    const auto watch = world.host.objectWillChange.connect([&] { ++announced; });
    world.host.setEnabled(true);
    EXPECT_EQ(world.settings.boolean(LocalAPIHost::kLocalAPIKey), true);
    EXPECT_GE(announced, 1);
    ASSERT_NE(world.host.server(), nullptr);
    EXPECT_TRUE(fs::is_socket(world.socket()));
    // Mode 0600 limits connecting to the socket's owner.
    EXPECT_EQ(quorvanta::test::fileMode(world.socket()), 0600u);
    EXPECT_EQ(parsed(world.ask(kStatus))["volumes"].size(), 1u);

    // Kept to check by identity that apply leaves a running server in place instead of restarting
    // it.
    const core::LocalAPIServer* running = world.host.server();
    world.host.apply();
    EXPECT_EQ(world.host.server(), running) << "a running server is kept";

    world.host.setEnabled(false);
    EXPECT_EQ(world.settings.boolean(LocalAPIHost::kLocalAPIKey), false);
    EXPECT_EQ(world.host.server(), nullptr);
    EXPECT_FALSE(fs::exists(fs::symlink_status(world.socket())));
    // With the socket removed, the client throws ClientError instead of returning a reply.
    EXPECT_THROW(send(kStatus, world.socket()), core::LocalAPIClient::ClientError);
}

TEST(LocalAPIHost, AReleasedModelStopsTheServer) {
    HostWorld world;
    auto model = world.makeModel({{"music", {"a remix.mp3"}}});
    world.host.setEnabled(true);
    ASSERT_NE(world.host.server(), nullptr);

    // Once the test's pointer is reset, the host no longer reaches the model. A request in this
    // state gets the shutting-down reply, and the next apply stops the server without setting an
    // error.
    model.reset();
    EXPECT_EQ(world.ask(kStatus), kShuttingDown) << "a request meanwhile fails: the volumes are not known";
    world.host.apply();
    EXPECT_EQ(world.host.server(), nullptr);
    EXPECT_FALSE(fs::exists(fs::symlink_status(world.socket())));
    EXPECT_EQ(world.host.error.get(), std::nullopt);
}

// The host's error after switching on where the socket cannot be made. For the folder that the
// process may not write, the start runs in a child process that, as root, drops to an
// unprivileged uid (root writes anywhere); otherwise the folder is made read-only for it.
TEST(LocalAPIHost, StartFailuresAreShownInWords) {
    enum class Setup { foreignFile, deepFolder, unwritableFolder };
    struct Case {
        Setup setup;
        std::string socket;       // inside the data folder
        std::string description;  // "%s" stands for the socket's full path
    };
    // A folder name of 120 characters alone exceeds the 107 bytes a socket address allows, so the
    // full path cannot fit.
    const Case cases[] = {
        {Setup::foreignFile, "api.sock", "%s exists and is not this user’s socket; remove it or move it away"},
        {Setup::deepFolder, std::string(120, 'd') + "/api.sock",
         "the path %s does not fit a socket address (at most 107 bytes)"},
        {Setup::unwritableFolder, "locked/api.sock", "cannot create %s: Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        HostWorld world(c.socket);
        std::string description = c.description;
        // Replaces the first "%s" with this world's real socket path, giving the exact text
        // expected.
        description.replace(description.find("%s"), 2, world.socket());
        const auto model = world.makeModel({{"music", {"a remix.mp3"}}});
        const fs::path socket = world.socket();
        if (c.setup == Setup::foreignFile) std::ofstream(socket) << "not a socket";

        std::optional<std::string> shown;
        if (c.setup == Setup::unwritableFolder) {
            const bool root = ::geteuid() == 0;
            // For a non-root process, dropping write permission on the socket's folder is enough
            // to make creation fail. Root ignores such permissions, so the child drops to uid
            // 65534 instead.
            if (!root) fs::permissions(socket.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
            // The start runs in a child so that a uid change cannot affect the test process. The
            // child's output carries the error text back.
            const quorvanta::test::ChildOutcome child = quorvanta::test::runInChild([&] {
                if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                    return std::string("skip: cannot switch to uid 65534 here");
                world.host.setEnabled(true);
                return world.host.error.get().value_or("no error");
            });
            // Write permission is restored so the temporary folder can be removed afterwards.
            if (!root) fs::permissions(socket.parent_path(), fs::perms::owner_all);
            ASSERT_TRUE(child.succeeded) << child.output;
            if (child.output.starts_with("skip: ")) GTEST_SKIP() << child.output.substr(6);  // the last case
            shown = child.output;
        } else {
            world.host.setEnabled(true);
            shown = world.host.error.get();
            EXPECT_EQ(world.host.server(), nullptr);
        }
        EXPECT_EQ(shown, "The Local API could not be started: " + description);
        if (c.setup == Setup::foreignFile) {
            EXPECT_TRUE(fs::is_regular_file(socket)) << "a foreign file stays";
            // Switching to German and calling apply again rebuilds the stored error in German. The
            // choice is set back to English so the later cases read English messages.
            core::Lang::shared().setChoice("de");
            world.host.apply();
            EXPECT_EQ(world.host.error.get(), "Die lokale API konnte nicht gestartet werden: " + socket.string() +
                                                  " existiert und ist kein Socket dieses Benutzers; entfernen oder "
                                                  "verschieben Sie es");
            core::Lang::shared().setChoice("en");
        }
    }
}

TEST(LocalAPIHost, SwitchingOffAndOnClearsTheErrorFirst) {
    HostWorld world;
    const auto model = world.makeModel({{"music", {"a remix.mp3"}}});
    std::ofstream(world.socket()) << "not a socket";
    std::vector<std::optional<std::string>> seen;
    // Records every value assigned to error, including each clearing to nullopt.
    const auto watch = world.host.error.observe([&](const auto& value) { seen.push_back(value); });
    const std::optional<std::string> failed = "The Local API could not be started: " + world.socket() +
                                              " exists and is not this user’s socket; remove it or move it away";

    world.host.setEnabled(true);
    // Each switch-on first clears the error and then sets the failure, so a repeated identical
    // failure still arrives as a new value.
    EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{std::nullopt, failed}));
    seen.clear();
    world.host.setEnabled(false);
    // Switching off clears the error once and makes no new attempt.
    EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{std::nullopt}));
    seen.clear();
    world.host.setEnabled(true);
    EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{std::nullopt, failed})) << "a new try, shown anew";

    fs::remove(world.socket());
    seen.clear();
    world.host.setEnabled(false);
    world.host.setEnabled(true);
    // With the foreign file removed, the second start succeeds: both the off and the on clear the
    // error, and no failure follows.
    EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
    EXPECT_NE(world.host.server(), nullptr) << "the path is free again";
}

// Three scanned trees configured in the order zeta, alpha, mid (so model order is not name order),
// alpha hidden from results, mid still marked as scanning, and a catalog whose entries would match;
// the host switched on.
struct Volumes : HostWorld {
    Volumes() {
        saveCatalog("/media/me/Old Disk", {"old remix.mp3", "other.mp3"});
        model = makeModel({
            {"zeta", {"b remix.flac", "a remix.mp3", "plain.txt", "sub/c remix.wav"}},
            {"alpha", {"hidden remix.mp3", "x.txt"}},
            {"mid", {"remix", "d.txt"}, true},
        });
        // Position 1 is alpha, hidden from results by its volume id.
        prefs.setHiddenVolumes({model->volumes.get()[1]->id()});
        host.setEnabled(true);
        EXPECT_NE(host.server(), nullptr) << host.error.get().value_or("");
    }

    std::string root(std::size_t position) const { return model->volumes.get()[position]->root(); }

    std::shared_ptr<AppModel> model;
};

TEST(LocalAPIHost, StatusListsTheVisibleVolumesInModelOrderWithCatalogs) {
    Volumes world;
    const auto& model = world.model;
    const auto root = [&](std::size_t position) { return world.root(position); };
    // Four volumes: the three trees in their configured order, then the catalog, which is offline
    // because no drive with its root is connected.
    ASSERT_EQ(model->volumes->size(), 4u);
    ASSERT_TRUE(model->volumes.get()[3]->offline.get());
    const nlohmann::json reply = parsed(world.ask(kStatus));
    struct Expected {
        std::string name;
        std::string root;
        std::int64_t entries;  // live entries: the root, folders and files
        bool scanning;
        bool offline;
    };
    // zeta has 6 entries (its root, four files and the sub folder), mid has 3 (its root and two
    // files), and the catalog has 3 (its root and two names). alpha is left out because it is
    // hidden, so the total is 12.
    const Expected expected[] = {
        {"zeta", root(0), 6, false, false},
        {"mid", root(2), 3, true, false},
        {"Old Disk", "/media/me/Old Disk", 3, false, true},
    };
    ASSERT_EQ(reply["volumes"].size(), std::size(expected)) << reply;
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const nlohmann::json& volume = reply["volumes"][i];
        EXPECT_EQ(volume["name"], expected[i].name) << i;
        EXPECT_EQ(volume["root"], expected[i].root) << i;
        EXPECT_EQ(volume["entries"], expected[i].entries) << i;
        EXPECT_EQ(volume["scanning"], expected[i].scanning) << i;
        EXPECT_EQ(volume["offline"], expected[i].offline) << i;
        sum += expected[i].entries;
    }
    EXPECT_EQ(reply["entries"], sum) << "the hidden volume is not counted; the catalog is";

    world.prefs.setHiddenVolumes({});
    // With nothing hidden, alpha reappears at position 1. The hidden list is therefore read on
    // each request, not once at start.
    EXPECT_EQ(parsed(world.ask(kStatus))["volumes"][1]["name"], "alpha") << "each request copies anew";
}

TEST(LocalAPIHost, SearchGoesVolumeByVolumeOverTheConnectedVisibleOnes) {
    Volumes world;
    const auto root = [&](std::size_t position) { return world.root(position); };
    const nlohmann::json reply = parsed(world.ask(kRemix));
    EXPECT_EQ(pathsOf(reply), (std::vector<std::string>{root(0) + "/a remix.mp3", root(0) + "/b remix.flac",
                                                        root(0) + "/sub/c remix.wav", root(2) + "/remix"}))
        << "by name within a volume, volumes in model order; nothing of the hidden volume or the catalog";
    // The total is 4: three matches in zeta plus one in mid.
    EXPECT_EQ(reply["total"], 4);
    // mid's entry named remix was written as a file, so its kind reads "file".
    EXPECT_EQ(reply["results"][3]["kind"], "file");

    // The limit cuts the listed results to zeta's first two, while the total still counts every
    // match.
    const nlohmann::json two = parsed(world.ask(R"({"op":"search","query":"remix","limit":2})"));
    EXPECT_EQ(pathsOf(two), (std::vector<std::string>{root(0) + "/a remix.mp3", root(0) + "/b remix.flac"}));
    EXPECT_EQ(two["total"], 4) << "the volumes after the limit are still counted";
}

TEST(LocalAPIHost, AnAPISearchLeavesTheApplicationsOwnSearchRunning) {
    Volumes world;
    const auto& model = world.model;
    Gate held;
    // The hook stops the application's own search of volume 0 at the start of a range, so the API
    // request runs while that search is held in progress.
    model->volumes.get()[0]->searcher()->setHookForTesting(
        [&](core::Searcher::TestPoint at, std::uint32_t, std::size_t) {
            if (at == core::Searcher::TestPoint::rangeStart) held.hold();
        });
    std::vector<std::shared_ptr<const ResultSet>> published;
    const auto watch = model->results.observe([&](const auto& results) { published.push_back(results); });

    model->setQuery("remix");
    held.waitUntilHeld();
    // The API search finishes all four matches while the application's search is held, so it does
    // not wait for it.
    EXPECT_EQ(pathsOf(parsed(world.ask(kRemix))).size(), 4u);
    held.release();
    // settle lets the model finish. Exactly one publication shows that the held search completed
    // instead of being replaced by the API's.
    world.settle(*model);
    ASSERT_EQ(published.size(), 1u) << "the application's search was not cancelled";
    EXPECT_EQ(rowNames(*published[0]), (std::vector<std::string>{"0:a remix.mp3", "0:b remix.flac", "0:c remix.wav",
                                                                 "2:old remix.mp3", "1:remix"}))
        << "the application's own search, over the same volumes and the catalog, merged by name";
}

TEST(LocalAPIHost, DuringShutdownRequestsFailAtOnce) {
    Volumes world;
    // From here on the host answers at once, so send can run directly on this thread without
    // anyone running the queue.
    world.main.beginShutdown();
    // Nothing runs the main queue now: this thread asks itself.
    EXPECT_EQ(send(kStatus, world.socket()), kShuttingDown);
    EXPECT_EQ(send(kRemix, world.socket()), kShuttingDown);
    // stop after a shutdown still clears the server and removes the socket.
    world.host.stop();
    EXPECT_EQ(world.host.server(), nullptr);
    EXPECT_FALSE(fs::exists(fs::symlink_status(world.socket())));
}

#ifdef QUORVANTA_CLI_PATH
TEST(LocalAPIHost, TheToolAsksTheHost) {
    Volumes world;
    const auto root = [&](std::size_t position) { return world.root(position); };
    // The tool blocks on the host just as send does, so it also runs on a client thread while this
    // thread serves the main queue.
    const auto run = [&](const std::vector<std::string>& args) {
        return whileMainRuns(world.main, [&] { return quorvanta::test::runProgram(QUORVANTA_CLI_PATH, args); });
    };
    const auto status = run({"api", "status", "--socket", world.socket()});
    EXPECT_EQ(status.status, 0) << status.err;
    // Three volumes, as in the status test: zeta, mid and the catalog.
    EXPECT_EQ(parsed(status.out)["volumes"].size(), 3u) << status.out;

    const auto search = run({"api", "search", "remix", "--socket", world.socket()});
    EXPECT_EQ(search.status, 0) << search.err;
    EXPECT_EQ(pathsOf(parsed(search.out)),
              (std::vector<std::string>{root(0) + "/a remix.mp3", root(0) + "/b remix.flac",
                                        root(0) + "/sub/c remix.wav", root(2) + "/remix"}));

    // After beginShutdown the host replies without the queue, so the tool can run directly on this
    // thread.
    world.main.beginShutdown();
    const auto refused = quorvanta::test::runProgram(QUORVANTA_CLI_PATH, {"api", "status", "--socket", world.socket()});
    EXPECT_EQ(refused.status, 3) << "a failure, never an empty list";
    EXPECT_EQ(refused.out, kShuttingDown + "\n");
}
#endif

}  // namespace
}  // namespace quorvanta::app::test
