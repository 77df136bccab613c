/*
 * Runs the command-line tool's api and mcp commands against one of three servers: a real
 * LocalAPIServer, a hosted test back-end over a built tree, or a RecordingServer that stores each
 * request and answers with a fixed reply. The tests pin the exit statuses: 0 for a reply with ok
 * true, 1 for usage, 3 for any other reply, and 4 when the socket cannot be reached or the server
 * is busy. They also pin the exact text on standard output and error.
 */
#include "QuorvantaCore/api/LocalAPIClient.h"
#include "QuorvantaCore/api/LocalAPIServer.h"
#include "QuorvantaCore/json/JSONText.h"
#include "tests/quorvanta_cli/ApiTestSupport.h"
#include "tests/quorvanta_cli/CliRun.h"
#include "tests/support/PollFor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <future>
#include <memory>
#include <vector>

namespace quorvanta::cli::test {
namespace {

using quorvanta::test::RunOptions;
using quorvanta::test::TempDir;

// Printed on standard output, with status 1, for any api command line that is not understood.
const std::string kApiUsage =
    "usage: quorvanta-cli api status|search \"<query>\" [--limit N] [--socket PATH]\n"
    "       quorvanta-cli mcp [--socket PATH]   (MCP server on stdio)\n";

class CliApiHosted : public ::testing::Test {
protected:
    // Skips when the test host program is absent. The root is made canonical because the status
    // reply is compared with it as a string.
    void SetUp() override {
        if (testHostPath().empty()) GTEST_SKIP() << "quorvanta-api-testhost is not built";
        writeRemixTree(dir, "tree");
        root = std::filesystem::canonical(dir / "tree");
        host = std::make_unique<TestHost>(socket, std::vector{root});
    }
    TempDir dir;
    std::filesystem::path root;
    // Declared after dir, so the folder's path exists when this member is initialized.
    std::filesystem::path socket = dir / "api.sock";
    std::unique_ptr<TestHost> host;
};

TEST_F(CliApiHosted, StatusListsTheRootWithItsLiveCount) {
    const auto run = runCli({"api", "status", "--socket", socket.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    const nlohmann::json reply = parsedLine(run.out);
    ASSERT_EQ(reply["volumes"].size(), 1u) << run.out;
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["volumes"][0]["root"], root.string());
    // With a single volume, the top-level count equals that volume's count, and both must match
    // what findCount sees on disk.
    EXPECT_EQ(reply["volumes"][0]["entries"], findCount(root)) << run.out;
    EXPECT_EQ(reply["entries"], findCount(root)) << run.out;
    EXPECT_EQ(run.err, "");
}

TEST_F(CliApiHosted, SearchRepliesAndStatuses) {
    const auto two = runCli({"api", "search", "remix", "--limit", "2", "--socket", socket.string()});
    EXPECT_EQ(two.status, 0) << two.err;
    const nlohmann::json reply = parsedLine(two.out);
    EXPECT_EQ(reply["shown"], 2) << two.out;
    EXPECT_EQ(reply["results"].size(), 2u) << two.out;
    // total counts every match, while shown and results obey --limit 2.
    EXPECT_EQ(reply["total"], findCount(root, "*remix*")) << two.out;
    EXPECT_EQ(reply["query"], "remix");

    const auto badQuery = runCli({"api", "search", "ext:", "--socket", socket.string()});
    EXPECT_EQ(badQuery.status, 3);
    // An invalid query gives status 3, and the error text is nested in a JSON string, so its inner
    // quotes appear escaped.
    EXPECT_TRUE(badQuery.out.starts_with("{\"error\":\"invalid(\\\"")) << badQuery.out;
    EXPECT_TRUE(badQuery.out.ends_with("\\\")\",\"ok\":false}\n")) << badQuery.out;
}

TEST_F(CliApiHosted, WithoutSocketTheDataDirectoryIsUsed) {
    TempDir home;
    const auto dataDir = home / ".local/share/Quorvanta";
    std::filesystem::create_directories(dataDir);
    ::chmod(dataDir.c_str(), 0700);
    // With no --socket, the tool uses HOME/.local/share/Quorvanta/api.sock, so the host listens
    // there and HOME points at the temporary folder.
    TestHost own(dataDir / "api.sock", {root});
    RunOptions options;
    options.home = home.path();
    const auto run = runCli({"api", "status"}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(parsedLine(run.out)["volumes"][0]["root"], root.string());
}

TEST(CliApi, UnreachableSocketIsStatusFour) {
    TempDir dir;
    const std::string missing = (dir / "missing.sock").string();
    // Both commands fail the same way: status 4, nothing on standard output, and one line on
    // standard error naming the socket.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"api", "status", "--socket", missing},
                                                 std::vector<std::string>{"api", "search", "x", "--socket", missing}}) {
        const auto run = runCli(args);
        EXPECT_EQ(run.status, 4);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "quorvanta-cli: cannot reach Quorvanta at " + missing +
                               "; is the app running with \u201CLocal API\u201D switched on (Settings)?\n");
    }
}

// While eight requests are being answered, the tool and the MCP server say that the application is
// busy, not that it cannot be reached; once they are answered, the tool is answered again.
TEST(CliApi, ABusyApplicationIsToldAsBusy) {
    TempDir dir;
    const std::string socket = (dir / "api.sock").string();
    // Every request waits in the back-end until released.
    auto waiting = std::make_shared<std::atomic<int>>(0);
    std::promise<void> release;
    core::LocalAPI::Backend backend;
    // Each request raises the shared count and then blocks on the shared future, so every
    // connection the server takes stays busy until release.
    backend.volumes = [waiting, released = release.get_future().share()] {
        ++*waiting;
        released.wait();
        return std::vector<core::LocalAPI::Volume>{};
    };
    backend.search = [](const core::Query&, std::int64_t) { return core::LocalAPI::SearchResult{}; };
    core::LocalAPIServer server(socket, backend);
    server.start();
    std::vector<std::future<std::string>> held;
    // Lets the held requests go before their futures are waited for, also when the test stops early.
    struct ReleaseAtEnd {
        std::promise<void>* promise;
        ~ReleaseAtEnd() {
            if (promise) promise->set_value();
        }
    } releaseAtEnd{&release};
    // Exactly maxConnections requests are sent, and the poll waits until each one has reached the
    // back-end, so the server is full before the tool connects.
    for (int i = 0; i < core::LocalAPI::maxConnections; ++i)
        held.push_back(std::async(std::launch::async,
                                  [&] { return core::LocalAPIClient::send(R"({"op":"status"})", socket); }));
    ASSERT_TRUE(quorvanta::test::pollFor([&] { return *waiting == core::LocalAPI::maxConnections; }));

    const std::string busy = "Quorvanta at " + socket + " is busy answering other requests; try again in a moment";
    const auto api = runCli({"api", "status", "--socket", socket});
    EXPECT_EQ(api.status, 4);
    EXPECT_EQ(api.out, "");
    EXPECT_EQ(api.err, "quorvanta-cli: " + busy + "\n");

    RunOptions mcpInput;
    mcpInput.input = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"search_files",)"
                     R"("arguments":{"query":"remix"}}})"
                     "\n";
    // The MCP server reports the busy state as a tool error inside a successful reply, so its exit
    // status is still 0.
    const auto mcp = runCli({"mcp", "--socket", socket}, mcpInput);
    EXPECT_EQ(mcp.status, 0) << mcp.err;
    const nlohmann::json result = parsedLine(mcp.out)["result"];
    EXPECT_EQ(result["isError"], true) << mcp.out;
    EXPECT_EQ(result["content"][0]["text"], busy) << mcp.out;

    release.set_value();
    // Cleared so that the destructor does not set the promise a second time, which std::promise
    // forbids.
    releaseAtEnd.promise = nullptr;
    // Once released, each held request gets the empty status reply, and a fresh request is
    // answered, so the busy state has passed.
    for (auto& reply : held) EXPECT_EQ(reply.get(), R"({"entries":0,"ok":true,"volumes":[]})");
    EXPECT_EQ(runCli({"api", "status", "--socket", socket}).status, 0);
}

TEST(CliApi, RequestsAsSent) {
    TempDir dir;
    const auto socket = (dir / "rec.sock").string();
    RecordingServer server(socket, R"({"ok":true})");
    struct Case {
        std::vector<std::string> args;
        nlohmann::json request;
    };
    // status drops --limit, and a leading "+" in a limit is accepted. The first operand after
    // search is the query even when it looks like --limit. The query keeps its quotes, slash and
    // multibyte text.
    const std::vector<Case> cases = {
        {{"api", "status"}, {{"op", "status"}}},
        {{"api", "status", "--limit", "3"}, {{"op", "status"}}},
        {{"api", "search", "x y"}, {{"op", "search"}, {"query", "x y"}}},
        {{"api", "search", "x", "--limit", "+7"}, {{"op", "search"}, {"query", "x"}, {"limit", 7}}},
        {{"api", "search", "--limit", "5"}, {{"op", "search"}, {"query", "--limit"}, {"limit", 5}}},
        {{"api", "search", "caf\xc3\xa9 \"q\" a/b"}, {{"op", "search"}, {"query", "caf\xc3\xa9 \"q\" a/b"}}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto args = cases[i].args;
        args.insert(args.end(), {"--socket", socket});
        const auto run = runCli(args);
        EXPECT_EQ(run.status, 0) << i << run.err;
        EXPECT_EQ(run.out, "{\"ok\":true}\n") << i;
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), i + 1);
        const auto sent = core::parseJSONStrict(requests.back());
        ASSERT_TRUE(sent) << requests.back();
        EXPECT_EQ(*sent, cases[i].request) << requests.back();
        // A compact rewrite of the parsed request must have the same length, so the tool sends no
        // extra blanks.
        EXPECT_EQ(requests.back().size(), core::writeJSONCompact(*sent).size()) << "not compact: " << requests.back();
    }
}

// The recording server listens where the tool looks without --socket, since an operand-less
// "api search --socket PATH" would take "--socket" as its query.
TEST(CliApi, UsageTextMakesNoConnection) {
    TempDir home;
    const auto dataDir = home / ".local/share/Quorvanta";
    std::filesystem::create_directories(dataDir);
    RecordingServer server(dataDir / "api.sock", R"({"ok":true})");
    RunOptions options;
    options.home = home.path();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"api"}, {"api", "foo"}, {"api", "search"}, {"api", "STATUS"}, {"api", ""}}) {
        const auto run = runCli(args, options);
        EXPECT_EQ(run.status, 1) << args.back();
        EXPECT_EQ(run.out, kApiUsage) << args.back();
        EXPECT_EQ(run.err, "") << args.back();
    }
    EXPECT_TRUE(server.requests().empty());
    // The same home and server answer a valid command, which shows that the empty list was not
    // caused by an unreachable socket.
    EXPECT_EQ(runCli({"api", "status"}, options).status, 0) << "the server is reachable without --socket";
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(CliApi, RepliesOtherThanOkTrueAreStatusThree) {
    struct Case {
        const char* what;
        std::string reply;
        std::string printed;
        int status;
    };
    const std::string deep = std::string(100, '[') + std::string(100, ']');
    // Only an object whose ok is the boolean true gives status 0. The reply is printed as received
    // plus a newline, except that an invalid UTF-8 byte is replaced. A reply nested 100 levels
    // deep is printed but still gives status 3.
    const std::vector<Case> cases = {
        {"ok true", R"({"results":[],"ok":true})", "{\"results\":[],\"ok\":true}\n", 0},
        {"ok false", R"({"ok":false,"error":"query too long"})", "{\"ok\":false,\"error\":\"query too long\"}\n", 3},
        {"not JSON", "hello there", "hello there\n", 3},
        {"ok as a string", R"({"ok":"true"})", "{\"ok\":\"true\"}\n", 3},
        {"no ok", R"({"entries":3})", "{\"entries\":3}\n", 3},
        {"an array", R"([{"ok":true}])", "[{\"ok\":true}]\n", 3},
        {"invalid UTF-8", "{\"ok\":true,\"q\":\"\xff\"}", "{\"ok\":true,\"q\":\"\xEF\xBF\xBD\"}\n", 3},
        {"nested beyond the bound", R"({"ok":true,"x":)" + deep + "}", R"({"ok":true,"x":)" + deep + "}\n", 3},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const auto socket = (dir / "rec.sock").string();
        RecordingServer server(socket, c.reply);
        const auto run = runCli({"api", "status", "--socket", socket});
        EXPECT_EQ(run.status, c.status) << c.what;
        EXPECT_EQ(run.out, c.printed) << c.what;
    }
}

}  // namespace
}  // namespace quorvanta::cli::test
