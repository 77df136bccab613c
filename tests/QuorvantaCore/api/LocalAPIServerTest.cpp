#include "QuorvantaCore/api/LocalAPIClient.h"
#include "QuorvantaCore/api/LocalAPIServer.h"
#include "QuorvantaCore/api/SocketAddress.h"
#include "tests/QuorvantaCore/api/SocketTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/MountTools.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorvanta::core {
namespace {

namespace fs = std::filesystem;
using test::connectUnix;
using test::eventually;
using test::Fd;
using test::readToEnd;
using quorvanta::test::TempDir;
using test::writeAll;

constexpr std::string_view kStatusReply =
    R"({"entries":7,"ok":true,"volumes":[{"entries":7,"name":"V","offline":false,"root":"/v","scanning":false}]})"
    "\n";
constexpr std::string_view kNotObjectReply = "{\"error\":\"expected a JSON object with \\\"op\\\"\",\"ok\":false}\n";

constexpr std::string_view kTooLargeReply = "{\"error\":\"request too large\",\"ok\":false}\n";
constexpr std::string_view kNotJSONReply = "{\"error\":\"request is not valid JSON\",\"ok\":false}\n";
const std::string kBusyLine = std::string(LocalAPI::busyReply) + "\n";
constexpr std::string_view kStatusRequest = "{\"op\":\"status\"}\n";

LocalAPI::Backend statusBackend() {
    LocalAPI::Backend backend;
    backend.volumes = [] { return std::vector<LocalAPI::Volume>{{"V", "/v", 7, false, false}}; };
    backend.search = [](const Query&, std::int64_t) { return LocalAPI::SearchResult{}; };
    return backend;
}

// A started server on a socket in a fresh folder.
struct Served {
    explicit Served(LocalAPI::Backend backend = statusBackend(), LocalAPIServer::Options options = {})
        : path(dir / "api.sock"), server(path, std::move(backend), options) {
        server.start();
    }
    TempDir dir;
    const std::string path;
    LocalAPIServer server;
};

// One request over a fresh connection, the client's sending side shut after it.
std::string ask(const std::string& path, std::string_view bytes) {
    Fd client = connectUnix(path);
    if (client.get() < 0) return "<connect failed>";
    writeAll(client.get(), bytes);
    ::shutdown(client.get(), SHUT_WR);
    return readToEnd(client.get());
}

int threadsNamed(std::string_view name) {
    int count = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::ifstream(task.path() / "comm") >> comm;
        if (comm == name) ++count;
    }
    return count;
}

void expectStartError(LocalAPIServer& server, LocalAPIServer::StartError::Case expected, const char* what) {
    try {
        server.start();
        ADD_FAILURE() << what << ": start succeeded";
    } catch (const LocalAPIServer::StartError& error) {
        EXPECT_EQ(error.kind(), expected) << what << ": " << error.description();
    }
    EXPECT_FALSE(server.isRunning()) << what;
}

// A latch the back-end waits on, so a test can hold a connection inside the handler.
struct Latch {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    int waiting = 0;
    void wait() {
        std::unique_lock guard(lock);
        ++waiting;
        changed.notify_all();
        changed.wait(guard, [this] { return open; });
    }
    void release() {
        std::lock_guard guard(lock);
        open = true;
        changed.notify_all();
    }
    bool hasWaiter() { return waiters() > 0; }
    int waiters() {
        std::lock_guard guard(lock);
        return waiting;
    }
};

// The reply line of a connection that stays open after it, read byte by byte.
std::string replyLine(int fd) {
    std::string line;
    char c = 0;
    while (line.find('\n') == std::string::npos && ::recv(fd, &c, 1, 0) == 1) line += c;
    return line;
}

// A back-end whose status waits on the latch, then reports the one volume V.
LocalAPI::Backend latchedStatus(Latch& latch) {
    LocalAPI::Backend backend = statusBackend();
    backend.volumes = [&latch] {
        latch.wait();
        return std::vector<LocalAPI::Volume>{{"V", "/v", 7, false, false}};
    };
    return backend;
}

// Each start failure in words, with the socket's path, as the user reads it. Each case starts the
// server in a child: the folder it may not write needs an unprivileged uid (root writes anywhere),
// the tmpfs without free inodes a mount namespace of its own.
TEST(LocalAPIServerStartError, SaysWhatWentWrongAndWhere) {
    enum class Setup { none, unprivileged, noFreeInodes, foreignFile };
    struct Case {
        const char* what;
        Setup setup;
        std::string socket;  // inside the test's folder
        std::string expected;  // "%s" stands for the socket's full path
        LocalAPIServer::StartError::Case kind;
    };
    using Kind = LocalAPIServer::StartError::Case;
    const std::string tooLong = std::string(120, 'd') + "/api.sock";
    const Case cases[] = {
        {"unwritable folder", Setup::unprivileged, "locked/api.sock", "cannot create %s: Permission denied",
         Kind::socket},
        {"tmpfs without free inodes", Setup::noFreeInodes, "full/api.sock",
         "cannot create %s: No space left on device", Kind::socket},
        {"missing folder", Setup::none, "no/such/api.sock", "cannot create %s: No such file or directory",
         Kind::socket},
        {"path too long", Setup::none, tooLong, "the path %s does not fit a socket address (at most 107 bytes)",
         Kind::pathTooLong},
        {"a file at the path", Setup::foreignFile, "api.sock",
         "%s exists and is not this user’s socket; remove it or move it away", Kind::notOurs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir / c.socket;
        const quorvanta::test::ChildOutcome child = quorvanta::test::runInChild([&]() -> std::string {
            switch (c.setup) {
                case Setup::none:
                    break;
                case Setup::unprivileged:
                    fs::create_directory(dir / "locked");
                    ::chmod((dir / "locked").c_str(), 0500);
                    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                        return "skip: cannot switch to uid 65534 here";
                    break;
                case Setup::noFreeInodes:
                    fs::create_directory(dir / "full");
                    if (const std::string refused = quorvanta::test::mountPrivateTmpfs(dir / "full", "1m,nr_inodes=1");
                        !refused.empty())
                        return "skip: " + refused;
                    break;
                case Setup::foreignFile:
                    dir.write(c.socket, "keep me");
                    break;
            }
            LocalAPIServer server(path, statusBackend());
            try {
                server.start();
            } catch (const LocalAPIServer::StartError& error) {
                if (error.kind() != c.kind) return "another case: " + error.description();
                if (error.path() != path) return "another path: " + error.path();
                return error.description();
            }
            return "started";
        });
        ASSERT_TRUE(child.succeeded) << child.output;
        if (child.output.starts_with("skip: ")) {
            std::printf("[ SKIPPED  ] %s: %s\n", c.what, child.output.c_str() + 6);
            continue;
        }
        std::string expected = c.expected;
        expected.replace(expected.find("%s"), 2, path);
        EXPECT_EQ(child.output, expected);
    }
}

TEST(LocalAPIServer, ServesAndStartsOnceAndAgainAfterStop) {
    TempDir dir;
    const std::string path = dir / "api.sock";
    const int before = threadsNamed("quorvanta.api");
    {
        LocalAPIServer server(path, statusBackend());
        server.start();
        server.start();
        EXPECT_TRUE(server.isRunning());
        EXPECT_TRUE(eventually([&] { return threadsNamed("quorvanta.api") == before + 1; }));
        EXPECT_EQ(ask(path, "{\"op\":\"status\"}\n"), kStatusReply);
        EXPECT_EQ(threadsNamed("quorvanta.api"), before + 1);

        server.stop();
        server.stop();
        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
        // The accept thread is joined by now; the kernel may list an ended thread a moment longer.
        EXPECT_TRUE(eventually([&] { return threadsNamed("quorvanta.api") == before; }));

        server.start();
        EXPECT_EQ(ask(path, "{\"op\":\"status\"}\n"), kStatusReply);
    }
    // Destroying the server stops it.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    EXPECT_TRUE(eventually([&] { return threadsNamed("quorvanta.api") == before; }));
    EXPECT_LT(connectUnix(path).get(), 0);
}

TEST(LocalAPIServer, WhatIsAlreadyAtThePathDecides) {
    TempDir dir;
    const std::string path = dir / "api.sock";

    {  // A leftover socket of ours is replaced.
        test::listenUnix(path);
        ASSERT_TRUE(fs::is_socket(path));
        LocalAPIServer server(path, statusBackend());
        server.start();
        EXPECT_EQ(ask(path, "{\"op\":\"status\"}\n"), kStatusReply);
    }

    const std::string target = dir / "target.sock";
    const Fd ours = test::listenUnix(target);
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const std::vector<Case> cases = {
        {"regular file", [&] { dir.write("api.sock", "keep me"); }},
        {"folder", [&] { fs::create_directory(path); }},
        {"link to our own socket", [&] { fs::create_symlink(target, path); }},
        {"dangling link", [&] { fs::create_symlink(dir / "nothing", path); }},
    };
    for (const Case& c : cases) {
        c.make();
        struct stat before {};
        ASSERT_EQ(::lstat(path.c_str(), &before), 0) << c.what;
        LocalAPIServer server(path, statusBackend());
        expectStartError(server, LocalAPIServer::StartError::Case::notOurs, c.what);
        struct stat after {};
        ASSERT_EQ(::lstat(path.c_str(), &after), 0) << c.what << " was removed";
        EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
        EXPECT_EQ(after.st_mode, before.st_mode) << c.what;
        fs::remove(path);
    }
    EXPECT_TRUE(fs::is_socket(target));
}

TEST(LocalAPIServer, AnotherUsersSocketIsNotOurs) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a socket to another uid";
    TempDir dir;
    const std::string path = dir / "api.sock";
    test::listenUnix(path);
    ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0);
    LocalAPIServer server(path, statusBackend());
    expectStartError(server, LocalAPIServer::StartError::Case::notOurs, "socket of uid 65534");
    EXPECT_TRUE(fs::is_socket(path));
}

TEST(LocalAPIServer, PathLengthIsTheSocketAddressLimit) {
    TempDir dir;
    const std::string folder = dir.path().string() + "/";
    ASSERT_LT(folder.size() + 10, kMaxSocketPathBytes);
    const std::string longest = folder + std::string(kMaxSocketPathBytes - folder.size(), 's');
    ASSERT_EQ(longest.size(), sizeof(sockaddr_un::sun_path) - 1);
    {
        LocalAPIServer server(longest, statusBackend());
        server.start();
        EXPECT_EQ(ask(longest, "{\"op\":\"status\"}"), kStatusReply);
    }
    for (const std::string& bad : {longest + "s", std::string(), folder + std::string("a\0b", 3)}) {
        LocalAPIServer server(bad, statusBackend());
        expectStartError(server, LocalAPIServer::StartError::Case::pathTooLong, "bad path");
    }
}

TEST(LocalAPIServer, SocketIsPrivateWhateverTheUmask) {
    TempDir dir;
    const std::string path = dir / "api.sock";
    const mode_t previous = ::umask(0);
    LocalAPIServer server(path, statusBackend());
    server.start();
    const mode_t during = ::umask(0);
    ::umask(previous);
    EXPECT_EQ(during, 0u) << "the umask was not restored";
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(LocalAPIServer, AdmitsEightConnectionsAtOnce) {
    LocalAPIServer::Options options;
    options.readDeadline = std::chrono::seconds(60);
    Served served(statusBackend(), options);
    LocalAPIServer& server = served.server;
    const std::string& path = served.path;

    std::vector<Fd> idle;
    for (int i = 0; i < LocalAPI::maxConnections; ++i) {
        idle.push_back(connectUnix(path));
        ASSERT_GE(idle.back().get(), 0);
    }
    ASSERT_TRUE(eventually([&] { return server.active() == LocalAPI::maxConnections; }));

    Fd ninth = connectUnix(path);
    ASSERT_GE(ninth.get(), 0);
    writeAll(ninth.get(), "{\"op\":\"status\"}\n");
    EXPECT_EQ(readToEnd(ninth.get()), kBusyLine) << "the ninth connection was not told busy";
    EXPECT_EQ(server.active(), LocalAPI::maxConnections);

    // One idle client finishes its request; then a new connection is served again.
    writeAll(idle[0].get(), "{\"op\":\"status\"}\n");
    EXPECT_EQ(readToEnd(idle[0].get()), kStatusReply);
    idle[0].reset();
    ASSERT_TRUE(eventually([&] { return server.active() == LocalAPI::maxConnections - 1; }));
    EXPECT_EQ(ask(path, "{\"op\":\"status\"}\n"), kStatusReply);

    idle.clear();
    EXPECT_TRUE(eventually([&] { return server.active() == 0; }));
}

// Eight clients, each sending its next request as soon as its last reply came and closing the
// last connection only after that: a connection that has its reply holds no slot, so none of
// them is ever refused.
TEST(LocalAPIServer, EightClientsAskingBackToBackAreAllAnswered) {
    Served served;
    const std::string& path = served.path;
    constexpr int kRounds = 40;
    std::mutex lock;
    std::vector<std::string> replies;  // guarded by `lock`
    std::vector<std::thread> clients;
    for (int c = 0; c < LocalAPI::maxConnections; ++c) {
        clients.emplace_back([&] {
            Fd previous;
            for (int round = 0; round < kRounds; ++round) {
                Fd connection = connectUnix(path);
                writeAll(connection.get(), kStatusRequest);
                const std::string reply = replyLine(connection.get());
                previous = std::move(connection);
                std::lock_guard guard(lock);
                replies.push_back(reply);
            }
        });
    }
    for (std::thread& client : clients) client.join();
    ASSERT_EQ(replies.size(), static_cast<std::size_t>(LocalAPI::maxConnections * kRounds));
    for (const std::string& reply : replies) ASSERT_EQ(reply, kStatusReply);
    EXPECT_TRUE(eventually([&] { return served.server.open() == 0; }));
}

TEST(LocalAPIServer, ANinthRequestWhileEightAreAnsweredIsToldBusy) {
    Latch latch;
    Served served(latchedStatus(latch));
    const std::string& path = served.path;
    std::vector<std::future<std::string>> held;
    for (int i = 0; i < LocalAPI::maxConnections; ++i)
        held.push_back(std::async(std::launch::async, [&] { return ask(path, kStatusRequest); }));
    ASSERT_TRUE(eventually([&] { return latch.waiters() == LocalAPI::maxConnections; }));

    EXPECT_EQ(ask(path, kStatusRequest), kBusyLine);
    // The client tries again for a moment, then says busy: not that the application is down.
    try {
        LocalAPIClient::send(kStatusRequest.substr(0, kStatusRequest.size() - 1), path,
                             {std::chrono::milliseconds(10), std::chrono::milliseconds(40)});
        ADD_FAILURE() << "a request was answered while eight were held";
    } catch (const LocalAPIClient::ClientError& error) {
        EXPECT_EQ(error.kind(), LocalAPIClient::ClientError::Case::busy);
        EXPECT_EQ(error.description(),
                  "Quorvanta at " + path + " is busy answering other requests; try again in a moment");
    }
    // One that keeps trying is answered once the eight are.
    auto patient = std::async(std::launch::async, [&] {
        return LocalAPIClient::send(kStatusRequest.substr(0, kStatusRequest.size() - 1), path,
                                    {std::chrono::milliseconds(10), std::chrono::minutes(1)});
    });
    latch.release();
    for (auto& reply : held) EXPECT_EQ(reply.get(), kStatusReply);
    EXPECT_EQ(patient.get() + "\n", kStatusReply);
    EXPECT_TRUE(eventually([&] { return served.server.open() == 0; }));
}

// Connections past their reply no longer hold a slot, but their threads stay bounded: clients
// that keep their connections open after the reply fill the bound, and the next is told busy.
TEST(LocalAPIServer, ConnectionsStillDrainingAreBounded) {
    LocalAPIServer::Options options;
    options.drainDeadline = std::chrono::minutes(1);
    Served served(statusBackend(), options);
    LocalAPIServer& server = served.server;
    const std::string& path = served.path;
    std::vector<Fd> draining;
    for (int i = 0; i < LocalAPIServer::maxOpenConnections; ++i) {
        draining.push_back(connectUnix(path));
        ASSERT_TRUE(writeAll(draining.back().get(), kStatusRequest));
        ASSERT_EQ(replyLine(draining.back().get()), kStatusReply) << "connection " << i;
    }
    ASSERT_TRUE(eventually([&] { return server.active() == 0; }));
    EXPECT_EQ(server.open(), LocalAPIServer::maxOpenConnections);
    EXPECT_EQ(ask(path, kStatusRequest), kBusyLine);

    draining.pop_back();
    ASSERT_TRUE(eventually([&] { return server.open() == LocalAPIServer::maxOpenConnections - 1; }));
    EXPECT_EQ(ask(path, kStatusRequest), kStatusReply);
    draining.clear();
    EXPECT_TRUE(eventually([&] { return server.open() == 0; }));
}

TEST(LocalAPIServer, ReadsOneLineOrWhatCameBeforeTheEnd) {
    Served served;
    LocalAPIServer& server = served.server;
    const std::string& path = served.path;
    struct Case {
        const char* what;
        std::string request;
        std::string reply;
    };
    const std::vector<Case> cases = {
        {"bytes after the line feed", "{\"op\":\"status\"}\n{\"op\":\"nope\"}\n garbage", std::string(kStatusReply)},
        {"no line feed, sending side shut", "{\"op\":\"status\"}", std::string(kStatusReply)},
        {"nothing at all", "", std::string(kNotObjectReply)},
        {"6 KB", std::string(6 * 1024, ' '), std::string(kTooLargeReply)},
        {"6 KB with a late line feed", std::string(6 * 1024, ' ') + "\n", std::string(kTooLargeReply)},
    };
    for (const Case& c : cases) EXPECT_EQ(ask(path, c.request), c.reply) << c.what;
    EXPECT_TRUE(eventually([&] { return server.active() == 0; }));
}

TEST(LocalAPIServer, AnOversizedRequestIsAnsweredThenDrained) {
    Served served;
    LocalAPIServer& server = served.server;
    const std::string& path = served.path;
    Fd client = connectUnix(path);
    ASSERT_GE(client.get(), 0);
    ASSERT_TRUE(writeAll(client.get(), std::string(6 * 1024, 'x')));
    // The reply comes while the client is still sending; what follows it is read and dropped.
    EXPECT_EQ(replyLine(client.get()), kTooLargeReply);
    EXPECT_TRUE(writeAll(client.get(), std::string(100 * 1024, 'y')));
    ::shutdown(client.get(), SHUT_WR);
    EXPECT_EQ(readToEnd(client.get()), "");
    EXPECT_TRUE(eventually([&] { return server.active() == 0; }));
}

TEST(LocalAPIServer, ATricklingSenderIsCutOffAndStillAnswered) {
    LocalAPIServer::Options options;
    options.readDeadline = std::chrono::milliseconds(300);
    options.drainDeadline = std::chrono::milliseconds(300);
    Served served(statusBackend(), options);
    LocalAPIServer& server = served.server;
    const std::string& path = served.path;

    Fd client = connectUnix(path);
    ASSERT_GE(client.get(), 0);
    // One byte every 50 ms for up to 30 s: far longer than the read deadline.
    const std::string request = "{\"op\":\"status\"" + std::string(600, ' ');
    std::string reply;
    for (std::size_t i = 0; i < request.size() && reply.empty(); ++i) {
        if (!writeAll(client.get(), request.substr(i, 1))) break;
        pollfd p{client.get(), POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) reply = readToEnd(client.get(), std::chrono::seconds(5));
    }
    EXPECT_EQ(reply, kNotJSONReply);
    EXPECT_TRUE(eventually([&] { return server.active() == 0; }));
}

TEST(LocalAPIServer, StopLetsAnAdmittedReplyFinish) {
    TempDir dir;
    const std::string path = dir / "api.sock";
    Latch latch;
    auto server = std::make_unique<LocalAPIServer>(path, latchedStatus(latch));
    server->start();

    auto reply = std::async(std::launch::async, [&] { return ask(path, "{\"op\":\"status\"}\n"); });
    ASSERT_TRUE(eventually([&] { return latch.hasWaiter(); }));
    auto stopped = std::async(std::launch::async, [&] { server.reset(); });
    // The socket goes at once; the stop waits for the reply under way.
    ASSERT_TRUE(eventually([&] { return !fs::exists(fs::symlink_status(path)); }));
    EXPECT_LT(connectUnix(path).get(), 0);
    latch.release();
    stopped.get();
    EXPECT_EQ(reply.get(), kStatusReply);
}

// Holds the accept thread before it takes a connection, while armed: what connects meanwhile stays
// in the listen backlog.
struct AcceptGate {
    std::mutex lock;
    std::condition_variable changed;
    bool armed = false;
    bool held = false;  // the accept thread waits in the gate
    void pass() {
        std::unique_lock guard(lock);
        held = armed;
        changed.notify_all();
        changed.wait(guard, [this] { return !armed; });
        held = false;
    }
    void arm() {
        std::lock_guard guard(lock);
        armed = true;
    }
    void open() {
        std::lock_guard guard(lock);
        armed = false;
        changed.notify_all();
    }
    bool holding() {
        std::lock_guard guard(lock);
        return held;
    }
};

const std::string kShuttingDownLine = "{\"error\":\"shutting down\",\"ok\":false}\n";

// A stop while eight requests are under way (held inside the back-end) and more connections wait
// in the listen backlog (the accept thread held): the eight get their replies, each waiting one is
// taken and answered, "shutting down" where its request needed the back-end and its own error
// where it did not, and every connection then ends cleanly, none reset. No one connects after the
// stop has begun.
TEST(LocalAPIServerStop, AnswersEveryConnectionUnderWayOrWaiting) {
    Latch latch;
    AcceptGate gate;
    LocalAPIServer::Options options;
    options.stopDeadline = std::chrono::minutes(1);  // the held replies come well before
    options.beforeAccept = [&gate] { gate.pass(); };
    Served served(latchedStatus(latch), options);
    const std::string& path = served.path;

    struct Client {
        Fd fd;
        std::string expected;
    };
    std::vector<Client> clients;
    const auto connectAndAsk = [&](std::string_view request, std::string expected) {
        Fd fd = connectUnix(path);
        ASSERT_GE(fd.get(), 0) << "connection " << clients.size();
        ASSERT_TRUE(writeAll(fd.get(), request));
        clients.push_back({std::move(fd), std::move(expected)});
    };
    for (int i = 0; i < LocalAPI::maxConnections; ++i) connectAndAsk(kStatusRequest, std::string(kStatusReply));
    ASSERT_TRUE(eventually([&] { return latch.waiters() == LocalAPI::maxConnections; }));

    gate.arm();
    for (int i = 0; i < 6; ++i) connectAndAsk(kStatusRequest, kShuttingDownLine);
    connectAndAsk("{\"op\":\"search\",\"query\":\"x\"}\n", kShuttingDownLine);
    connectAndAsk("[1]\n", std::string(kNotObjectReply));
    ASSERT_TRUE(eventually([&] { return gate.holding(); }));
    EXPECT_EQ(served.server.open(), LocalAPI::maxConnections) << "a waiting connection was taken early";

    auto stopped = std::async(std::launch::async, [&] { served.server.stop(); });
    ASSERT_TRUE(eventually([&] { return !fs::exists(fs::symlink_status(path)); }));
    EXPECT_LT(connectUnix(path).get(), 0) << "a connection came in after the stop began";
    gate.open();
    latch.release();
    stopped.get();

    for (std::size_t i = 0; i < clients.size(); ++i) {
        const test::StreamEnd end = test::readUntilClosed(clients[i].fd.get());
        EXPECT_EQ(end.bytes, clients[i].expected) << "connection " << i;
        EXPECT_EQ(end.error, 0) << "connection " << i << ": " << std::strerror(end.error);
        EXPECT_FALSE(end.timedOut) << "connection " << i << " was never closed";
    }
    EXPECT_EQ(served.server.active(), 0);
}

// Eight clients asking without pause, each a new connection as soon as its last one ended, while
// the server stops: each connection the server took ends with its whole reply or "shutting down",
// none reset and none closed without a byte; the rest are refused at connect.
TEST(LocalAPIServerStop, EightClientsAskingThroughAStopAreNeverCutOff) {
    Served served;
    const std::string& path = served.path;
    struct Tally {
        int replies = 0;
        int shuttingDown = 0;
        int refused = 0;  // could not connect: the socket is gone or shut
        std::vector<std::string> faults;
    };
    std::mutex lock;
    Tally tally;  // guarded by `lock`
    std::vector<std::thread> clients;
    for (int c = 0; c < LocalAPI::maxConnections; ++c) {
        clients.emplace_back([&] {
            for (;;) {
                Fd connection = connectUnix(path);
                if (connection.get() < 0) {
                    std::lock_guard guard(lock);
                    ++tally.refused;
                    return;
                }
                std::string fault;
                if (!writeAll(connection.get(), kStatusRequest)) fault = std::string("send: ") + std::strerror(errno);
                const test::StreamEnd end = test::readUntilClosed(connection.get());
                std::lock_guard guard(lock);
                if (fault.empty() && end.error == 0 && !end.timedOut && end.bytes == kStatusReply) {
                    ++tally.replies;
                } else if (fault.empty() && end.error == 0 && !end.timedOut && end.bytes == kShuttingDownLine) {
                    ++tally.shuttingDown;
                } else {
                    tally.faults.push_back(fault + " got \"" + end.bytes + "\" then " +
                                           (end.timedOut ? "nothing" : std::strerror(end.error)));
                }
            }
        });
    }
    ASSERT_TRUE(eventually([&] {
        std::lock_guard guard(lock);
        return tally.replies >= 50;
    }));
    served.server.stop();
    for (std::thread& client : clients) client.join();
    EXPECT_EQ(tally.refused, LocalAPI::maxConnections);
    EXPECT_TRUE(tally.faults.empty()) << tally.faults.size() << " cut off, the first: " << tally.faults.front();
}

TEST(LocalAPIServer, StopLeavesASocketThatReplacedOurs) {
    Served served;
    LocalAPIServer& server = served.server;
    const std::string& path = served.path;
    ASSERT_TRUE(fs::remove(path));
    const Fd other = test::listenUnix(path);
    server.stop();
    EXPECT_TRUE(fs::is_socket(path));
}

TEST(LocalAPIServer, EverySocketIsCloseOnExec) {
    Latch latch;
    Served served(latchedStatus(latch));
    const std::string& path = served.path;
    auto reply = std::async(std::launch::async, [&] { return ask(path, "{\"op\":\"status\"}\n"); });
    ASSERT_TRUE(eventually([&] { return latch.hasWaiter(); }));

    // The listener, the accepted connection and the client's socket are all open now.
    int sockets = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = fs::read_symlink(entry.path(), ec).string();
        if (ec || !target.starts_with("socket:")) continue;
        const int fd = std::stoi(entry.path().filename().string());
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags < 0) continue;
        ++sockets;
        EXPECT_TRUE(flags & FD_CLOEXEC) << "descriptor " << fd << " (" << target << ")";
    }
    EXPECT_GE(sockets, 3);
    latch.release();
    EXPECT_EQ(reply.get(), kStatusReply);
}

// A peer of another user gets no byte, even when the socket file lets it connect.
TEST(LocalAPIServer, APeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another uid";
    char pattern[] = "/tmp/quorvanta-peer-XXXXXX";  // traversable by the child, unlike $TMPDIR
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    const std::string path = folder + "/api.sock";
    int backendCalls = 0;
    std::mutex callsLock;
    LocalAPI::Backend backend = statusBackend();
    backend.volumes = [&] {
        std::lock_guard guard(callsLock);
        ++backendCalls;
        return std::vector<LocalAPI::Volume>{};
    };
    {
        LocalAPIServer server(path, backend);
        server.start();
        ASSERT_EQ(::chmod(folder.c_str(), 0711), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0666), 0);

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Exit 0: connected, then closed (end of stream or reset) without a byte.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
            Fd fd = connectUnix(path);
            if (fd.get() < 0) ::_exit(11);
            const char request[] = "{\"op\":\"status\"}\n";
            // The send fails when the server has already closed the connection: that is fine.
            (void)!::send(fd.get(), request, sizeof request - 1, MSG_NOSIGNAL);
            char c;
            const ssize_t n = ::recv(fd.get(), &c, 1, 0);
            ::_exit(n <= 0 ? 0 : 13);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
        EXPECT_TRUE(eventually([&] { return server.active() == 0; }));
        EXPECT_EQ(ask(path, "{\"op\":\"status\"}\n"), "{\"entries\":0,\"ok\":true,\"volumes\":[]}\n");
    }
    std::lock_guard guard(callsLock);
    EXPECT_EQ(backendCalls, 1);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace quorvanta::core
