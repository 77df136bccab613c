/*
 * Sends one request line to the application's socket and returns the reply line. exchange opens a
 * fresh connection for each attempt, writes the request with a line feed and reads until the first
 * line feed. send repeats the exchange with doubling waits while the reply is the server's exact
 * busy line. Failures surface as ClientError values: notRunning when the address or the connection
 * fails, io when nothing usable came back, and busy when the retries run out.
 */
#include "QuorvantaCore/api/LocalAPIClient.h"

#include "QuorvantaCore/api/LocalAPI.h"
#include "QuorvantaCore/api/SocketAddress.h"
#include "QuorvantaCore/util/AppInfo.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

namespace quorvanta::core::LocalAPIClient {
namespace {

constexpr std::size_t kChunk = 65536;
constexpr std::size_t kMaxGathered = 3'999'999;  // no further read once more than this came
// Each recv waits at most this long. A silent server makes recv fail, which ends the read with
// whatever came so far.
constexpr time_t kReceiveTimeoutSeconds = 30;

// Owns the descriptor, so it is closed on every way out of exchange, including the thrown errors.
class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() { ::close(fd_); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace

ClientError::ClientError(Case kind, std::string path, std::string text)
    : kind_(kind), path_(std::move(path)), text_(std::move(text)) {}

ClientError ClientError::notRunning(std::string path) {
    std::string text = "cannot reach " + AppInfo::name() + " at " + path +
                       "; is the app running with \u201CLocal API\u201D switched on (Settings)?";
    return ClientError(Case::notRunning, std::move(path), std::move(text));
}

ClientError ClientError::io() { return ClientError(Case::io, {}, "connection to " + AppInfo::name() + " failed"); }

ClientError ClientError::busy(std::string path) {
    std::string text = AppInfo::name() + " at " + path + " is busy answering other requests; try again in a moment";
    return ClientError(Case::busy, std::move(path), std::move(text));
}

namespace {

// One connection: the request out, the reply line back.
std::string exchange(std::string_view request, const std::string& path, const sockaddr_un& address) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw ClientError::io();
    const Socket socket(fd);

    const timeval timeout{kReceiveTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    int connected;
    do {
        connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (connected != 0 && errno == EINTR);
    // Any connection failure other than an interruption, such as a missing socket file or a
    // refused connection, is reported as not running.
    if (connected != 0) throw ClientError::notRunning(path);

    // A server that refuses the connection as busy answers without reading the request and may
    // close before it is written: what it said is still read below.
    std::string line(request);
    line += '\n';
    bool sentWhole = true;
    for (std::string_view rest = line; !rest.empty();) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising
        // SIGPIPE.
        const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            sentWhole = false;
            break;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }

    std::string reply;
    std::size_t lineEnd = std::string::npos;
    // Reading stops at the first line feed or once more than kMaxGathered bytes have come. Since
    // each read adds up to kChunk, the buffer holds at most 3,999,999 + 65,536 bytes.
    while (lineEnd == std::string::npos && reply.size() <= kMaxGathered) {
        const std::size_t before = reply.size();
        reply.resize(before + kChunk);
        const ssize_t n = ::recv(fd, reply.data() + before, kChunk, 0);
        // Shrinks the buffer back to what arrived before the EINTR check, so a retried read
        // continues at the same place.
        reply.resize(before + (n > 0 ? static_cast<std::size_t>(n) : 0));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        lineEnd = reply.find('\n', before);
    }
    // An empty reply is an I/O failure. A request that went out only in part is tolerated only
    // when a whole line came back, as with a busy refusal.
    if (reply.empty() || (!sentWhole && lineEnd == std::string::npos)) throw ClientError::io();
    if (lineEnd != std::string::npos) reply.resize(lineEnd);
    return reply;
}

}  // namespace

std::string send(std::string_view request, const std::string& path, BusyRetry retry) {
    const std::optional<sockaddr_un> address = unixSocketAddress(path);
    if (!address) throw ClientError::notRunning(path);
    // With firstWait 100 ms and giveUpAfter 1000 ms, the waits are 100, 200 and 400 ms. The next
    // wait, 800 ms, would bring the total to 1500, so the fourth busy reply throws. A zero
    // giveUpAfter throws at the first busy reply.
    std::chrono::milliseconds wait = std::max(retry.firstWait, std::chrono::milliseconds(1));
    std::chrono::milliseconds waited{0};
    for (;;) {
        std::string reply = exchange(request, path, *address);
        if (reply != LocalAPI::busyReply) return reply;
        if (retry.giveUpAfter <= std::chrono::milliseconds(0) || waited + wait > retry.giveUpAfter)
            throw ClientError::busy(path);
        std::this_thread::sleep_for(wait);
        waited += wait;
        wait *= 2;
    }
}

}  // namespace quorvanta::core::LocalAPIClient
