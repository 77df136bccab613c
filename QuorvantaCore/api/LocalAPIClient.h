// The client side of the local API socket: sends one request line, returns the one reply line.
// Stateless; each call uses its own connection, so any thread may call, several at once. A call
// blocks for up to 30 s per read while the application answers, and, while the application is
// busy with other requests, for the retries' short waits.
#pragma once

#include <chrono>
#include <exception>
#include <string>
#include <string_view>

namespace quorvanta::core::LocalAPIClient {

class ClientError : public std::exception {
public:
    enum class Case { notRunning, io, busy };

    static ClientError notRunning(std::string path);
    static ClientError io();
    static ClientError busy(std::string path);

    Case kind() const { return kind_; }
    const std::string& path() const { return path_; }  // for notRunning and busy
    // The text the user is shown.
    const std::string& description() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    ClientError(Case kind, std::string path, std::string text);
    Case kind_;
    std::string path_;
    std::string text_;
};

// How long send tries again while the application answers that it is busy: it waits
// `firstWait` (at least 1 ms), then twice as long before each further attempt, and gives up once
// the next wait would take the waits together past `giveUpAfter`. A zero `giveUpAfter` makes one
// attempt.
struct BusyRetry {
    std::chrono::milliseconds firstWait{50};
    std::chrono::milliseconds giveUpAfter{2000};
};

// Sends `request` (one JSON object, no line feed) to the socket at `path` and returns the reply
// without its line feed; a reply cut short by the server is returned as far as it came. Throws
// ClientError: notRunning when the path cannot name a socket or nobody accepts there, busy when
// the application still refuses the request as busy after the retries, io when no socket can be
// made, no reply byte arrives, or the request cannot be written whole and no whole reply line
// comes back.
std::string send(std::string_view request, const std::string& path, BusyRetry retry = {});

}  // namespace quorvanta::core::LocalAPIClient
