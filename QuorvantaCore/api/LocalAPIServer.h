// Serves the local API protocol (LocalAPI::handle) on a Unix-domain stream socket. Only the
// process's own user can reach it: the socket file has mode 0600 and every peer's uid is checked
// (SO_PEERCRED). Each connection carries one request line and gets one reply line.
//
// Admission: a connection counts against LocalAPI::maxConnections only while it is served (its
// request read and answered); its slot is free again before the reply's first byte is sent, so a
// client that sends its next request as soon as it has a reply never finds its own finished
// connection still counted. A connection that finds every slot taken gets the one line
// LocalAPI::busyReply, its request unread, and is closed; a peer of another user is closed
// without a byte. Sending the reply and draining the client's leftovers are each bounded in
// time, and all connection threads together (served, sending or draining) by
// maxOpenConnections: past it, new connections are refused as busy too.
//
// Stopping answers every connection that reached the server: no new one is let in (a client that
// connects afterwards is refused, as if nothing listened), the connections already waiting in the
// listen backlog are taken and answered, and the requests under way finish. A request read once
// the stop has begun no longer reaches the back-end: it is answered as far as it can be without it
// (a malformed request gets its error) and otherwise with the error LocalAPI::shuttingDown. stop()
// waits, at most Options::stopDeadline, until each of those connections has its reply.
// A served connection is closed only once what the client sent has been read, so its client
// never sees a reset (one told busy may: it still reads the busy line first).
//
// Threads: start() and stop() may be called from any thread (the application calls them on its
// main thread). One accept thread runs per start; each admitted connection runs on a thread of
// its own, which holds the back-end and the counters, so a connection still being answered
// outlives the server object safely. The back-end's closures run on those connection threads,
// at most LocalAPI::maxConnections at once.
#pragma once

#include "QuorvantaCore/api/LocalAPI.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace quorvanta::core {

class LocalAPIServer {
public:
    // Why start() failed, with the socket's path.
    class StartError : public std::exception {
    public:
        enum class Case { socket, pathTooLong, notOurs };

        static StartError socket(int errnoValue, std::string path) {
            return StartError(Case::socket, errnoValue, std::move(path));
        }
        static StartError pathTooLong(std::string path) { return StartError(Case::pathTooLong, 0, std::move(path)); }
        static StartError notOurs(std::string path) { return StartError(Case::notOurs, 0, std::move(path)); }

        Case kind() const { return kind_; }
        int errnoValue() const { return errno_; }  // for `socket`, the failing call's errno
        const std::string& path() const { return path_; }
        // What went wrong in words, in the language of the moment the error was made:
        // "cannot create /run/x/api.sock: Permission denied".
        const std::string& description() const { return text_; }
        const char* what() const noexcept override { return text_.c_str(); }

    private:
        StartError(Case kind, int errnoValue, std::string path);
        Case kind_;
        int errno_;
        std::string path_;
        std::string text_;
    };

    // Connection threads at most, whatever they are doing.
    static constexpr std::int64_t maxOpenConnections = 8 * LocalAPI::maxConnections;

    // Per-connection deadlines, each over the whole phase (not per call), so a peer that trickles
    // bytes cannot hold a slot; and the accept loop's wake-up interval.
    struct Options {
        std::chrono::milliseconds readDeadline{5000};
        std::chrono::milliseconds sendDeadline{5000};
        std::chrono::milliseconds drainDeadline{5000};
        std::chrono::milliseconds pollInterval{200};
        // How long stop() waits for the connections under way to have their replies.
        std::chrono::milliseconds stopDeadline{2000};
        // Runs on the accept thread each time a connection waits to be taken, before it is taken;
        // empty: nothing. A seam for tests that keep connections in the listen backlog.
        std::function<void()> beforeAccept;
    };

    LocalAPIServer(std::string path, LocalAPI::Backend backend);
    LocalAPIServer(std::string path, LocalAPI::Backend backend, Options options);
    ~LocalAPIServer();  // stops the server
    LocalAPIServer(const LocalAPIServer&) = delete;
    LocalAPIServer& operator=(const LocalAPIServer&) = delete;

    // Creates the socket and starts the accept thread; does nothing while running. Throws
    // StartError; after a failure nothing stays open and a file this server made is removed.
    void start();
    // Stops accepting and removes the socket file if it is still the one this server bound;
    // answers the connections waiting in the backlog and waits (at most stopDeadline) for the
    // replies under way, as told above. Does nothing when not running.
    void stop();

    const std::string& path() const { return path_; }
    bool isRunning() const;
    // Connections being served: admitted, their reply not yet on its way.
    std::int64_t active() const;
    // Connection threads still running: served, sending their reply or draining.
    std::int64_t open() const;

private:
    struct Shared;

    void acceptLoop(int listener);
    // Takes each connection left in the stopped listener's backlog and has it answered.
    void drainBacklog(int listener);

    const std::string path_;
    const std::shared_ptr<Shared> shared_;

    mutable std::mutex lock_;  // guards everything below
    std::condition_variable stopped_;
    bool running_ = false;
    int fd_ = -1;
    dev_t boundDevice_ = 0;
    ino_t boundInode_ = 0;
    std::thread acceptThread_;
};

}  // namespace quorvanta::core
