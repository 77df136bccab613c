/*
 * Checks the client that sends one request line over a Unix socket and returns one reply line.
 * Each test starts a scripted server that accepts a single connection and plays one reply shape: a
 * full line, a cut-short reply, no reply, a busy reply, or an endless stream. A missing or dead
 * socket must give notRunning. The last test runs the real LocalAPIServer for an end-to-end
 * exchange.
 */
#include "QuorvantaCore/api/LocalAPIClient.h"
#include "QuorvantaCore/api/LocalAPIServer.h"
#include "QuorvantaCore/api/SocketAddress.h"
#include "tests/QuorvantaCore/api/SocketTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <functional>
#include <string>
#include <thread>

namespace quorvanta::core {
namespace {

using LocalAPIClient::ClientError;
using test::Fd;
using quorvanta::test::TempDir;

// A server thread that accepts one connection and runs a script on it.
class ScriptedServer {
public:
    // listener_ is declared before thread_, so it is already listening when the thread starts and
    // captures this. A client connecting right after construction therefore finds the socket.
    ScriptedServer(const std::string& path, std::function<void(int fd)> script)
        : listener_(test::listenUnix(path)), thread_([this, script = std::move(script)] {
              // Blocks until one client connects. A failed accept gives a negative descriptor, and
              // the script is then skipped.
              Fd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
              if (connection.get() >= 0) script(connection.get());
          }) {}
    // Joining waits for the accept and the script to finish, so every test must connect once
    // before the server goes out of scope.
    ~ScriptedServer() { thread_.join(); }

private:
    Fd listener_;
    std::thread thread_;
};

// Reads the request line, so the reply is not lost to a reset.
std::string readLine(int fd) {
    // Reads one byte per recv until a line feed, end of stream or error. The line feed is not
    // kept.
    std::string line;
    char c = 0;
    while (::recv(fd, &c, 1, 0) == 1 && c != '\n') line += c;
    return line;
}

// Sends a status request that is expected to fail, returns the ClientError's kind, and stores its
// description when text is given. If send returns normally, a test failure is recorded.
ClientError::Case failure(const std::string& path, std::string* text = nullptr) {
    try {
        LocalAPIClient::send("{\"op\":\"status\"}", path);
    } catch (const ClientError& error) {
        if (text) *text = error.description();
        return error.kind();
    }
    ADD_FAILURE() << "send succeeded";
    return ClientError::Case::io;
}

TEST(LocalAPIClient, ReturnsTheFirstReplyLine) {
    TempDir dir;
    const std::string path = dir / "api.sock";
    std::string seen;
    {
        // The inner block ends before seen is checked, so the destructor's join has ordered the
        // server thread's write to seen before the read.
        ScriptedServer server(path, [&](int fd) {
            seen = readLine(fd);
            test::writeAll(fd, "{\"ok\":true}\nsecond line\n");
        });
        // Only the first line comes back, without its line feed; "second line" is dropped.
        EXPECT_EQ(LocalAPIClient::send("{\"op\":\"status\"}", path), "{\"ok\":true}");
    }
    EXPECT_EQ(seen, "{\"op\":\"status\"}");
}

// The server writes part of a reply and closes. The client returns the bytes it got instead of
// raising an error.
TEST(LocalAPIClient, ReturnsAReplyCutShortAsFarAsItCame) {
    TempDir dir;
    const std::string path = dir / "api.sock";
    ScriptedServer server(path, [](int fd) {
        readLine(fd);
        test::writeAll(fd, "{\"ok\":tr");
    });
    EXPECT_EQ(LocalAPIClient::send("{}", path), "{\"ok\":tr");
}

TEST(LocalAPIClient, AServerThatClosesWithoutAReplyIsAnIOError) {
    TempDir dir;
    const std::string path = dir / "api.sock";
    // The server reads the request and closes without writing, which the client reports as io.
    ScriptedServer server(path, [](int fd) { readLine(fd); });
    std::string text;
    EXPECT_EQ(failure(path, &text), ClientError::Case::io);
    EXPECT_EQ(text, "connection to Quorvanta failed");
}

// A busy server answers without reading the request and closes, possibly before the request is
// written: the client still reads what it said and tells busy, not a broken connection.
TEST(LocalAPIClient, ABusyReplyIsReadEvenWhenTheRequestCannotBeWritten) {
    TempDir dir;
    const std::string path = dir / "api.sock";
    ScriptedServer server(path, [](int fd) { test::writeAll(fd, std::string(LocalAPI::busyReply) + "\n"); });
    try {
        // 1 << 20 is 1,048,576 spaces, so the server's close can come while the client is still
        // writing.
        LocalAPIClient::send(std::string(1 << 20, ' '), path, {std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
        ADD_FAILURE() << "send succeeded";
    } catch (const ClientError& error) {
        EXPECT_EQ(error.kind(), ClientError::Case::busy) << error.description();
    }
}

TEST(LocalAPIClient, NoServerMeansNotRunning) {
    TempDir dir;
    const std::string missing = dir / "api.sock";
    std::string text;
    EXPECT_EQ(failure(missing, &text), ClientError::Case::notRunning);
    EXPECT_EQ(text, "cannot reach Quorvanta at " + missing +
                        "; is the app running with \xE2\x80\x9CLocal API\xE2\x80\x9D switched on (Settings)?");

    // The path is longer than a socket address allows, yet the error is still notRunning and its
    // text names the path.
    const std::string tooLong = dir.path().string() + "/" + std::string(kMaxSocketPathBytes, 'x');
    EXPECT_EQ(failure(tooLong, &text), ClientError::Case::notRunning);
    EXPECT_NE(text.find(tooLong), std::string::npos);

    // A socket file nobody listens on.
    { test::listenUnix(missing); }
    EXPECT_EQ(failure(missing), ClientError::Case::notRunning);
}

TEST(LocalAPIClient, StopsReadingAfterTheChunkPassingFourMegabytes) {
    TempDir dir;
    const std::string path = dir / "api.sock";
    // The 6,000,000 bytes are more than the client keeps. For example, 65,536-byte reads pass
    // 3,999,999 on the 62nd read, at 4,063,232 bytes, which is inside both bounds.
    const std::size_t sent = 6'000'000;
    ScriptedServer server(path, [&](int fd) {
        readLine(fd);
        test::writeAll(fd, std::string(sent, 'x'));  // ends when the client closes
    });
    const std::string reply = LocalAPIClient::send("{}", path);
    EXPECT_GT(reply.size(), 3'999'999u);
    EXPECT_LE(reply.size(), 3'999'999u + 65'536u);
    EXPECT_LT(reply.size(), sent);
    EXPECT_EQ(reply.find_first_not_of('x'), std::string::npos);
}

TEST(LocalAPIClient, RoundTripWithTheServer) {
    TempDir dir;
    const std::string path = dir / "api.sock";
    LocalAPI::Backend backend;
    backend.volumes = [] { return std::vector<LocalAPI::Volume>{}; };
    // The row's path and name carry the number of query groups. "a | b" gives two groups, hence
    // "/d/2" and "2", and total echoes limit 9.
    backend.search = [](const Query& query, std::int64_t limit) {
        const std::string groups = std::to_string(query.groups.size());
        return LocalAPI::SearchResult{limit, {{"/d/" + groups, groups, "file", 3, 4}}};
    };
    LocalAPIServer server(path, backend);
    server.start();
    EXPECT_EQ(LocalAPIClient::send(R"({"op":"search","query":"a | b","limit":9})", path),
              R"({"ok":true,"query":"a | b","results":[{"kind":"file","modified":4,"name":"2",)"
              R"("path":"/d/2","size":3}],"shown":1,"total":9})");
    // 5000 bytes exceeds the server's request limit, and the reply is its too-large error.
    EXPECT_EQ(LocalAPIClient::send(std::string(5000, ' '), path), R"({"error":"request too large","ok":false})");
}

}  // namespace
}  // namespace quorvanta::core
