/*
 * Implements the socket test helpers. Fd owns one descriptor, closes it on destruction or reset,
 * and passes ownership on move. connectUnix and listenUnix build Unix stream sockets from
 * core::unixSocketAddress. writeAll loops over send, and the two read loops poll before each recv,
 * differing in how they report the end. The timeout applies to each wait for data, not to the
 * whole read.
 */
#include "tests/QuorvantaCore/api/SocketTestSupport.h"

#include "QuorvantaCore/api/SocketAddress.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>
#include <utility>

namespace quorvanta::test {

Fd::~Fd() { reset(); }

// The self-move check matters because otherwise reset would close the descriptor and release would
// then store -1.
Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

int Fd::release() { return std::exchange(fd_, -1); }

void Fd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Fd connectUnix(const std::string& path) {
    const auto address = core::unixSocketAddress(path);
    if (!address) {
        // When no address can be built, errno is set so the caller sees -1 with errno, as after a
        // failed socket call.
        errno = ENAMETOOLONG;
        return Fd();
    }
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return fd;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        // close in reset may overwrite errno, so connect's error is saved and restored for the
        // caller.
        const int saved = errno;
        fd.reset();
        errno = saved;
    }
    return fd;
}

Fd listenUnix(const std::string& path) {
    const auto address = core::unixSocketAddress(path);
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Any failed step throws, and the Fd destructor closes the socket as the exception leaves.
    if (!address || fd.get() < 0 ||
        ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::listen(fd.get(), 16) != 0) {
        throw std::runtime_error("cannot listen at " + path);
    }
    return fd;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE failure instead of SIGPIPE.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string readToEnd(int fd, std::chrono::milliseconds timeout) {
    std::string out;
    char buffer[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return out;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

StreamEnd readUntilClosed(int fd, std::chrono::milliseconds timeout) {
    StreamEnd end;
    char buffer[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            end.timedOut = true;
            return end;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // A return of 0 means end of stream and leaves error 0; a negative return records errno,
        // such as ECONNRESET.
        if (n < 0) end.error = errno;
        if (n <= 0) return end;
        end.bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        // Checks once more at the deadline, so a condition that became true during the last sleep
        // still counts.
        if (std::chrono::steady_clock::now() >= end) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace quorvanta::test
