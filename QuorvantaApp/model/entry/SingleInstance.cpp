/*
 * Claims the data folder for this process. It makes the folder, opens the lock file and tries a
 * non-blocking exclusive flock in a loop. While another process holds the lock, each pass asks the
 * holder over the activation socket to reopen and turns a conclusive answer into an ending Claim;
 * otherwise it sleeps and tries again until a pending termination signal or the deadline ends the
 * wait. Once the lock is taken it binds the activation listener and wraps the descriptor and the
 * listener in a SingleInstance, whose destructor drops the listener before it closes the
 * descriptor.
 */
#include "QuorvantaApp/model/entry/SingleInstance.h"

#include "QuorvantaCore/api/SocketAddress.h"
#include "QuorvantaCore/index/VolumeID.h"
#include "QuorvantaCore/lang/Tr.h"
#include "QuorvantaCore/util/AppInfo.h"
#include "platform/diagnostics/Verbose.h"
#include "platform/fs/PrivateFolder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

namespace quorvanta::app {

namespace {

using Clock = std::chrono::steady_clock;

// Rounds up, so the message never says 0 seconds: 1500 ms gives 2 and 1 ms gives 1.
long long wholeSeconds(std::chrono::milliseconds span) { return std::chrono::ceil<std::chrono::seconds>(span).count(); }

// Whether a termination signal waits, blocked, for this process: the launch was asked to end
// while it waited (the signals are blocked in `main` so that the quit path takes them, and that
// path does not run yet).
bool terminationPending() {
    sigset_t pending;
    // When sigpending itself fails, no signal counts as pending, and the wait goes on to its
    // deadline.
    if (::sigpending(&pending) != 0) return false;
    // Only these three signals end the wait. A sigismember error (-1) counts as not pending.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        if (::sigismember(&pending, signal) == 1) return true;
    return false;
}

// A Claim without an instance: the launch ends with `status`, printing `message` when it is not
// empty.
SingleInstance::Claim ends(int status, std::string message) { return {nullptr, status, std::move(message)}; }

// `error` is an errno value, or an error_code's value from making the folder; strerror gives its
// text.
SingleInstance::Claim cannotLock(const std::filesystem::path& folder, int error) {
    return ends(1, core::tr("%@ cannot lock its data folder %@: %@", core::AppInfo::name(), folder.string(),
                            std::string(std::strerror(error))));
}

}  // namespace

SingleInstance::SingleInstance(std::filesystem::path folder, int lockFd, std::unique_ptr<ActivationListener> listener)
    : folder_(std::move(folder)), lockFd_(lockFd), listener_(std::move(listener)) {}

SingleInstance::~SingleInstance() {
    // The socket goes while the lock is still held, so it can never remove a successor's.
    listener_.reset();
    ::close(lockFd_);
}

SingleInstance::Claim SingleInstance::claim(const Options& options) {
    const std::filesystem::path folder = options.folder.empty() ? core::VolumeID::directory() : options.folder;
    // A folder that cannot be made (a read-only drive, no home at all) is told with the reason of
    // that step, not with that of opening a lock file in a folder that is not there.
    if (const std::error_code made = platform::makePrivateFolders(folder)) return cannotLock(folder, made.value());
    // Built once: every ask in the loop and the bind after the lock use the same path.
    const std::string socketPath = (folder / kSocketName).string();

    // With O_NOFOLLOW the open fails when the lock name is a symbolic link, and that ends the
    // launch through cannotLock. The mode 0600 applies only when the file is created.
    const int fd = ::open((folder / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return cannotLock(folder, errno);

    // Taken once, so lockWait bounds the whole wait. It is checked only after each ask, which can
    // itself take up to answerWait.
    const Clock::time_point deadline = Clock::now() + options.lockWait;
    for (;;) {
        // LOCK_NB keeps control in this loop, so it can ask the holder and check signals between
        // tries. On success the lock stays held on `fd`.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
        const int error = errno;
        // An interrupted try is repeated at once, without asking the holder.
        if (error == EINTR) continue;
        // Any error other than the lock being held elsewhere ends the launch. The descriptor is
        // closed because the Claim carries none.
        if (error != EWOULDBLOCK) {
            ::close(fd);
            return cannotLock(folder, error);
        }
        // Asked on every pass, not only the first, so a holder that starts listening later is
        // still reached.
        const ActivationAnswer answer = askToReopen(socketPath, options.answerWait);
        switch (answer) {
            case ActivationAnswer::reopening:
                ::close(fd);
                return ends(0, core::tr("Another instance of %@ holds the data folder %@; it was asked to show "
                                        "itself, and this one ends.",
                                        core::AppInfo::name(), folder.string()));
            case ActivationAnswer::silent:
                ::close(fd);
                return ends(1, core::tr("%@ is already running but did not answer within %lld seconds.",
                                        core::AppInfo::name(), wholeSeconds(options.answerWait)));
            case ActivationAnswer::notOurs:
                ::close(fd);
                return ends(1, core::tr("%@ is already running, but its activation socket %@ belongs to another user.",
                                        core::AppInfo::name(), socketPath));
            case ActivationAnswer::pathTooLong:
                ::close(fd);
                return ends(
                    1, core::tr("%@ is already running but cannot be reached: the path of its activation "
                                "socket is longer than %lld bytes: %@",
                                core::AppInfo::name(), static_cast<long long>(core::kMaxSocketPathBytes), socketPath));
            // Both answers mean the lock may soon be free: wait and try it again.
            case ActivationAnswer::quitting:
            case ActivationAnswer::nobodyListening:
                break;
        }
        // Checked before the deadline, so a signal ends the launch with 0 even after time ran out.
        // The empty message prints nothing.
        if (terminationPending()) {
            ::close(fd);
            return ends(0, "");
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            ::close(fd);
            return ends(1, core::tr("%@ is already running but cannot be reached, and it did not quit within %lld "
                                    "seconds.",
                                    core::AppInfo::name(), wholeSeconds(options.lockWait)));
        }
        // The last sleep ends at the deadline: with a 100 ms interval and 40 ms left, it sleeps 40
        // ms, then tries the lock once more before the deadline check.
        std::this_thread::sleep_for(std::min<Clock::duration>(options.retryInterval, deadline - now));
    }

    // Bound only after the lock is held, so only the holder binds the socket.
    ActivationListener::Failure failure{};
    std::unique_ptr<ActivationListener> listener = ActivationListener::bind(socketPath, failure);
    // A missing socket does not end the launch: the instance runs unreachable, and the reason is
    // printed only in verbose mode.
    if (!listener && platform::verbose())
        std::fprintf(stderr, "single instance: no activation socket at %s: %s\n", socketPath.c_str(),
                     failure.description().c_str());
    // Made with `new` because the constructor is private to the class.
    return {std::unique_ptr<SingleInstance>(new SingleInstance(folder, fd, std::move(listener))), 0, ""};
}

void SingleInstance::listen(platform::MainQueue& main, std::function<void()> reopen) {
    // Without a listener, `reopen` is dropped and nothing answers.
    if (listener_) listener_->serve(main, std::move(reopen));
}

// After this the destructor's reset has nothing left to remove, and only the lock is let go.
void SingleInstance::stopListening() { listener_.reset(); }

}  // namespace quorvanta::app
