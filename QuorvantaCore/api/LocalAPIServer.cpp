#include "QuorvantaCore/api/LocalAPIServer.h"

#include "QuorvantaCore/api/SocketAddress.h"
#include "QuorvantaCore/lang/Tr.h"
#include "platform/fs/FileSystem.h"
#include "platform/thread/ThreadName.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace quorvanta::core {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBacklog = 16;
constexpr std::size_t kChunk = 1024;
constexpr std::size_t kMaxDrainBytes = 1 << 20;

// Milliseconds left until the deadline, rounded up, or 0 when it has passed.
int millisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Waits until the descriptor is ready for `events` or the deadline passes.
bool waitReady(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const int left = millisecondsLeft(deadline);
        if (left == 0) return false;
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, left);
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

// Reads into `out` in chunks until `enough` holds, end of stream, an error or the deadline.
// Returns the bytes read.
template <typename Enough>
std::size_t readUntil(int fd, Clock::time_point deadline, std::string* out, Enough enough) {
    char buffer[kChunk];
    std::size_t total = 0;
    while (!enough(total)) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            if (out) out->append(buffer, static_cast<std::size_t>(n));
            total += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) break;
        if (errno == EINTR) continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitReady(fd, POLLIN, deadline)) break;
    }
    return total;
}

// Tells a connection that found no free slot that the server is busy, without reading its request
// or waiting: the line fits the empty send buffer of a new socket at once, and the client reads
// it before it sees the connection end.
void refuseBusy(int fd) {
    static const std::string line = std::string(LocalAPI::busyReply) + '\n';
    (void)::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(fd);
}

void sendAll(int fd, std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || !waitReady(fd, POLLOUT, deadline)) {
            return;
        }
    }
}

// The back-end of a request read once the stop has begun: a request that needs it is told that
// the server is shutting down.
const LocalAPI::Backend& stoppedBackend() {
    static const LocalAPI::Backend backend = [] {
        const auto fail = [] { return std::runtime_error(std::string(LocalAPI::shuttingDown)); };
        LocalAPI::Backend stopped;
        stopped.volumes = [fail]() -> std::vector<LocalAPI::Volume> { throw fail(); };
        stopped.search = [fail](const Query&, std::int64_t) -> LocalAPI::SearchResult { throw fail(); };
        return stopped;
    }();
    return backend;
}

// Whether the peer runs as our own user.
bool peerIsSelf(int connection) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof peer &&
           peer.uid == ::geteuid();
}

}  // namespace

// What the connection threads share with the server object, kept alive by each of them.
struct LocalAPIServer::Shared {
    LocalAPI::Backend backend;
    Options options;
    mutable std::mutex lock;  // guards the fields below
    std::condition_variable allAnswered;
    std::int64_t active = 0;      // being served: admitted, reply not yet on its way
    std::int64_t open = 0;        // connection threads: being served, sending or draining
    std::int64_t unanswered = 0;  // taken connections whose reply is not sent yet
    bool stopping = false;        // a stop has begun: the back-end is no longer asked
    Clock::time_point stopBy{};   // while stopping: when stop() stops waiting

    // Takes a slot for a new connection, or refuses it: when maxConnections are being served, or
    // when so many earlier ones still send or drain that another thread would pass the bound.
    bool admit() {
        std::lock_guard guard(lock);
        if (active >= LocalAPI::maxConnections || open >= maxOpenConnections) return false;
        ++active;
        ++open;
        ++unanswered;
        return true;
    }
    // A connection taken from the backlog of the stopped listener. It needs no slot, since its
    // request no longer reaches the back-end; it is always answered, on a thread of its own when
    // the bound allows one (true), else by the caller.
    bool admitDrained() {
        std::lock_guard guard(lock);
        ++unanswered;
        if (open >= maxOpenConnections) return false;
        ++open;
        return true;
    }
    // The reply is ready: from here the client may have it at any moment and ask again at once,
    // so the slot is given back before the first byte goes out, never after.
    void replied() {
        std::lock_guard guard(lock);
        --active;
    }
    void answered() {
        std::lock_guard guard(lock);
        if (--unanswered == 0) allAnswered.notify_all();
    }
    void closed() {
        std::lock_guard guard(lock);
        --open;
    }
    // A connection given up before it was served (no thread could be made for it).
    void abandoned(bool holdsSlot) {
        if (holdsSlot) replied();
        answered();
        closed();
    }

    void beginStop() {
        std::lock_guard guard(lock);
        stopping = true;
        stopBy = Clock::now() + options.stopDeadline;
    }
    void resume() {
        std::lock_guard guard(lock);
        stopping = false;
    }
    bool isStopping() const {
        std::lock_guard guard(lock);
        return stopping;
    }
    // Waits until every taken connection has its reply, or until the stop's deadline.
    void waitAnswered() {
        std::unique_lock guard(lock);
        allAnswered.wait_until(guard, stopBy, [this] { return unanswered == 0; });
    }
    // The deadline of a phase that begins now; while stopping, never past the stop's deadline.
    Clock::time_point deadline(std::chrono::milliseconds phase) const {
        const Clock::time_point own = Clock::now() + phase;
        std::lock_guard guard(lock);
        return stopping ? std::min(own, stopBy) : own;
    }

    // One connection: read one line, answer it, shut the sending side, drain what the client
    // still sends until it closes, so the connection never ends with unread bytes (which would
    // reset it). `holdsSlot`: it was admitted into one of the maxConnections slots.
    void serve(int fd, bool holdsSlot) {
        std::string request;
        readUntil(fd, deadline(options.readDeadline), &request, [&](std::size_t) {
            return request.find('\n') != std::string::npos || request.size() > LocalAPI::maxRequestBytes;
        });
        const std::size_t lineEnd = request.find('\n');
        if (lineEnd != std::string::npos) request.resize(lineEnd);

        std::string reply = LocalAPI::handle(request, isStopping() ? stoppedBackend() : backend);
        reply += '\n';
        if (holdsSlot) replied();
        sendAll(fd, reply, deadline(options.sendDeadline));
        ::shutdown(fd, SHUT_WR);
        answered();
        readUntil(fd, deadline(options.drainDeadline), nullptr,
                  [](std::size_t discarded) { return discarded >= kMaxDrainBytes; });
    }

    // Serves the connection on a thread of its own, which closes it; false when no thread could
    // be made (the connection is still open then).
    static bool serveOnThread(const std::shared_ptr<Shared>& shared, int connection, bool holdsSlot) {
        try {
            std::thread([shared, connection, holdsSlot] {
                platform::setCurrentThreadName("quorvanta.apiconn");
                shared->serve(connection, holdsSlot);
                ::close(connection);
                shared->closed();
            }).detach();
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }
};

LocalAPIServer::StartError::StartError(Case kind, int errnoValue, std::string path)
    : kind_(kind), errno_(errnoValue), path_(std::move(path)) {
    switch (kind) {
        case Case::socket:
            text_ = tr("cannot create %@: %@", path_, platform::errnoText(errnoValue));
            break;
        case Case::pathTooLong:
            text_ = tr("the path %@ does not fit a socket address (at most %lld bytes)", path_,
                       static_cast<long long>(kMaxSocketPathBytes));
            break;
        case Case::notOurs:
            text_ = tr("%@ exists and is not this user’s socket; remove it or move it away", path_);
            break;
    }
}

LocalAPIServer::LocalAPIServer(std::string path, LocalAPI::Backend backend)
    : LocalAPIServer(std::move(path), std::move(backend), Options{}) {}

LocalAPIServer::LocalAPIServer(std::string path, LocalAPI::Backend backend, Options options)
    : path_(std::move(path)), shared_(std::make_shared<Shared>()) {
    shared_->backend = std::move(backend);
    shared_->options = options;
}

LocalAPIServer::~LocalAPIServer() { stop(); }

bool LocalAPIServer::isRunning() const {
    std::lock_guard guard(lock_);
    return running_;
}

std::int64_t LocalAPIServer::active() const {
    std::lock_guard guard(shared_->lock);
    return shared_->active;
}

std::int64_t LocalAPIServer::open() const {
    std::lock_guard guard(shared_->lock);
    return shared_->open;
}

void LocalAPIServer::start() {
    std::lock_guard guard(lock_);
    if (running_) return;
    const std::optional<sockaddr_un> address = unixSocketAddress(path_);
    if (!address) throw StartError::pathTooLong(path_);

    struct stat existing {};
    if (::lstat(path_.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode) || existing.st_uid != ::geteuid()) throw StartError::notOurs(path_);
        ::unlink(path_.c_str());  // a leftover of an earlier run of ours
    }

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) throw StartError::socket(errno, path_);

    const mode_t oldMask = ::umask(0177);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    const int bindErrno = errno;
    ::umask(oldMask);
    if (bound != 0) {
        // Nothing of ours is at the path: whatever is there now is someone else's.
        ::close(fd);
        throw StartError::socket(bindErrno, path_);
    }
    struct stat made {};
    int failure = 0;
    if (::lstat(path_.c_str(), &made) != 0 || ::chmod(path_.c_str(), 0600) != 0 || ::listen(fd, kBacklog) != 0) {
        failure = errno;
    } else {
        boundDevice_ = made.st_dev;
        boundInode_ = made.st_ino;
        try {
            acceptThread_ = std::thread([this, fd] { acceptLoop(fd); });
        } catch (const std::system_error& error) {
            failure = error.code().value();
        }
    }
    if (failure != 0) {
        struct stat now {};
        if (::lstat(path_.c_str(), &now) == 0 && now.st_dev == made.st_dev && now.st_ino == made.st_ino) {
            ::unlink(path_.c_str());
        }
        ::close(fd);
        throw StartError::socket(failure, path_);
    }
    shared_->resume();
    fd_ = fd;
    running_ = true;
}

void LocalAPIServer::stop() {
    std::thread acceptThread;
    int fd = -1;
    {
        std::lock_guard guard(lock_);
        if (!running_) return;
        running_ = false;
        shared_->beginStop();
        // Only our own socket goes: another process may have put its own there since.
        struct stat now {};
        if (::lstat(path_.c_str(), &now) == 0 && S_ISSOCK(now.st_mode) && now.st_dev == boundDevice_ &&
            now.st_ino == boundInode_) {
            ::unlink(path_.c_str());
        }
        // A shut listener refuses every later connect, also of a client that found the path
        // before it went, and still hands out what its backlog holds; it wakes the accept thread.
        ::shutdown(fd_, SHUT_RDWR);
        fd = std::exchange(fd_, -1);
        acceptThread = std::move(acceptThread_);
    }
    stopped_.notify_all();
    // The listener is closed only once the accept thread has ended, so its number cannot be
    // reused by another file while that thread still polls it; and only once its backlog is
    // empty, since closing it would reset each connection still waiting there.
    acceptThread.join();
    drainBacklog(fd);
    ::close(fd);
    shared_->waitAnswered();
}

void LocalAPIServer::drainBacklog(int listener) {
    for (;;) {
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // empty (EAGAIN), or out of descriptors: nothing more can be taken
        }
        if (!peerIsSelf(connection)) {
            ::close(connection);
            continue;
        }
        if (shared_->admitDrained()) {
            if (Shared::serveOnThread(shared_, connection, false)) continue;
            shared_->closed();
        }
        // No thread for it: it is answered here, within the stop's deadline.
        shared_->serve(connection, false);
        ::close(connection);
    }
}

void LocalAPIServer::acceptLoop(int listener) {
    platform::setCurrentThreadName("quorvanta.api");
    const std::chrono::milliseconds interval = shared_->options.pollInterval;
    for (;;) {
        {
            std::lock_guard guard(lock_);
            if (!running_) return;
        }
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(interval.count())) <= 0) continue;
        if (shared_->options.beforeAccept) shared_->options.beforeAccept();
        {
            std::lock_guard guard(lock_);
            if (!running_) return;
        }
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) continue;
            // Out of descriptors or memory: the listener stays readable, so wait out the
            // interval (or a stop) rather than spin.
            std::unique_lock guard(lock_);
            stopped_.wait_for(guard, interval, [this] { return !running_; });
            continue;
        }
        // A peer of another user learns nothing, not even that the server is busy.
        if (!peerIsSelf(connection)) {
            ::close(connection);
            continue;
        }
        if (!shared_->admit()) {
            refuseBusy(connection);
            continue;
        }
        if (!Shared::serveOnThread(shared_, connection, true)) {
            ::close(connection);
            shared_->abandoned(true);
        }
    }
}

}  // namespace quorvanta::core
