/*
 * start forks and execs a program with pipes as its standard descriptors and a private home in its
 * environment, and reports an exec failure back through a close-on-exec pipe. runProgram polls the
 * output pipes and the input pipe together until both outputs close or the deadline passes, then
 * reap turns the wait status into a RunResult. RunningProgram keeps only the write end of standard
 * input and the read end of standard output: readLine buffers output in pending_ and splits it at
 * line feeds, and finish drains what is left, then reaps the child. Each descriptor is closed once
 * and set to -1, which marks it closed everywhere.
 */
#include "tests/support/RunProgram.h"

#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>

// The test's own environment, copied by environmentFor.
extern char** environ;

namespace quorvanta::test {
namespace {

// Both ends are close-on-exec; the destructor closes whichever end is still open, and either close
// may be called again harmlessly.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    void closeRead() {
        if (read >= 0) close(read);
        read = -1;
    }
    void closeWrite() {
        if (write >= 0) close(write);
        write = -1;
    }
};

// Builds the child's environment in a map so that a later setting replaces an earlier one:
// inherited variables, then the XDG folders under home, then options.env, then options.unset. For
// example, env {HOME=/x} overrides the private home, and unset {"HOME"} removes it altogether.
std::vector<std::string> environmentFor(const std::filesystem::path& home, const RunOptions& options) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        // An entry without '=' is dropped.
        if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    vars["HOME"] = home.string();
    vars["XDG_CONFIG_HOME"] = (home / ".config").string();
    vars["XDG_DATA_HOME"] = (home / ".local/share").string();
    vars["XDG_CACHE_HOME"] = (home / ".cache").string();
    vars["XDG_STATE_HOME"] = (home / ".local/state").string();
    for (const auto& [name, value] : options.env) vars[name] = value;
    for (const auto& name : options.unset) vars.erase(name);
    std::vector<std::string> entries;
    // Entries come out sorted by name, the map's order.
    for (const auto& [name, value] : vars) entries.push_back(name + "=" + value);
    return entries;
}

// The pointers point into the strings, which must outlive their use by execve; the array ends with
// a null pointer.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Starts the program with the given descriptors as its standard input, output and error (-1:
// the test's own) and the environment of a private home; returns its process id.
pid_t start(const std::filesystem::path& program, const std::vector<std::string>& args,
            const std::filesystem::path& home, const RunOptions& options, int in, int out, int err) {
    // Writing to a child that stopped reading must not kill the test program.
    static const bool ignoringSigpipe = [] { return signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)ignoringSigpipe;

    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envp = environmentFor(home, options);
    // Built before fork so the child need not allocate.
    auto argvPointers = pointers(argv);
    auto envPointers = pointers(envp);

    // Forked rather than spawned so that the child can ask to be killed when the thread that
    // started it ends: a test program that aborts (a sanitizer report, a failed assertion in a
    // fixture) must not leave a daemon behind that holds ctest's output pipe open. Between fork
    // and exec the child makes only async-signal-safe calls; an exec failure comes back as errno
    // through a close-on-exec pipe.
    Pipe failure;
    // Taken before fork so the child can tell whether its parent is still the one that started it.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(errno));
    if (pid == 0) {
        int error = 0;
        // If the parent died before prctl took effect, the child's parent id differs and it exits
        // at once.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
        // The child starts as from a terminal's shell, however the tests were started: the
        // signals a program ends on have their default actions and none is blocked.
        signal(SIGPIPE, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // -1 keeps the test's own descriptor. dup2 gives copies without close-on-exec, while the
        // original pipe ends still close at exec.
        if ((in >= 0 && dup2(in, STDIN_FILENO) < 0) || (out >= 0 && dup2(out, STDOUT_FILENO) < 0) ||
            (err >= 0 && dup2(err, STDERR_FILENO) < 0) ||
            (options.workingDir && chdir(options.workingDir->c_str()) != 0)) {
            error = errno;
        } else {
            execve(program.c_str(), argvPointers.data(), envPointers.data());
            error = errno;
        }
        (void)!::write(failure.write, &error, sizeof error);
        _exit(127);
    }
    // With its own write end closed, the parent's read returns 0 once the child execs or exits.
    failure.closeWrite();
    int error = 0;
    ssize_t n;
    while ((n = ::read(failure.read, &error, sizeof error)) < 0 && errno == EINTR) {}
    // Bytes arrived only if exec or the setup before it failed; the child is reaped before
    // throwing.
    if (n > 0) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
        throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(error));
    }
    return pid;
}

// A signal death becomes 128 + the signal number, SIGKILL giving 137; any other status leaves -1.
void reap(pid_t pid, RunResult& result) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signalled = true;
        result.status = 128 + WTERMSIG(status);
    }
}

}  // namespace

RunResult runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const RunOptions& options) {
    // A fresh home is removed when runProgram returns.
    std::unique_ptr<TempDir> freshHome;
    if (!options.home) freshHome = std::make_unique<TempDir>();
    const std::filesystem::path home = options.home ? *options.home : freshHome->path();

    Pipe in, out, err;
    const pid_t pid = start(program, args, home, options, in.read, out.write, err.write);
    // The parent closes the child's ends so that end of file arrives once the child closes its
    // own.
    in.closeRead();
    out.closeWrite();
    err.closeWrite();
    // Non-blocking, so a full input pipe never stalls the reading of output.
    fcntl(in.write, F_SETFL, O_NONBLOCK);

    RunResult result;
    std::size_t written = 0;
    // Empty input: the child sees end of file at once.
    if (options.input.empty()) in.closeWrite();
    const auto deadline = std::chrono::steady_clock::now() + options.killAfter;
    while (out.read >= 0 || err.read >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            // Output not yet read is lost; reap collects the killed child below.
            kill(pid, SIGKILL);
            result.timedOut = true;
            break;
        }
        // A closed end is -1, which poll skips, so a finished input or output drops out of the
        // set.
        pollfd fds[3] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}, {in.write, POLLOUT, 0}};
        // Waits at most a second, or what is left until the deadline.
        if (poll(fds, 3, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            // A hang-up is read too, so that the read returning 0 closes that pipe.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            Pipe& pipe = i == 0 ? out : err;
            std::string& sink = i == 0 ? result.out : result.err;
            char buffer[65536];
            const ssize_t n = ::read(pipe.read, buffer, sizeof buffer);
            if (n > 0)
                sink.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                pipe.closeRead();
        }
        if (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) {
            const ssize_t n = ::write(in.write, options.input.data() + written, options.input.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            // Input closes when everything is written or on a hard error, such as the child having
            // closed its end.
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == options.input.size()) in.closeWrite();
        }
    }
    // Closes input if the loop ended before writing it all.
    in.closeWrite();
    reap(pid, result);
    return result;
}

RunningProgram::RunningProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                               const RunOptions& options) {
    // Kept as a member so the home lives as long as the program.
    if (!options.home) freshHome_ = std::make_unique<TempDir>();
    const std::filesystem::path home = options.home ? *options.home : freshHome_->path();
    Pipe in, out;
    int err = -1;
    if (options.errorFile) {
        // Created or emptied, readable only by the owner.
        err = ::open(options.errorFile->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (err < 0)
            throw std::runtime_error("cannot open " + options.errorFile->string() + ": " + std::strerror(errno));
    }
    try {
        pid_ = start(program, args, home, options, in.read, out.write, err);
    } catch (...) {
        // Closed on failure too, then the exception goes on.
        if (err >= 0) close(err);
        throw;
    }
    // The child holds its own copy; the parent needs none.
    if (err >= 0) close(err);
    input_ = in.write;
    output_ = out.read;
    // Taken out of the Pipes so their destructors leave these open; the child's ends close when
    // the Pipes go out of scope.
    in.write = out.read = -1;
}

RunningProgram::~RunningProgram() {
    if (pid_ > 0) {
        // Killed first, so that finish's wait cannot block on a live program.
        kill(pid_, SIGKILL);
        finish();
    }
    closeInput();
    if (output_ >= 0) close(output_);
}

// Blocks until every byte is written and retries on interruption; false when a write fails or
// writes nothing, as when the child no longer reads.
bool RunningProgram::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(input_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<std::string> RunningProgram::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Lines already buffered are returned first, even after the output has closed.
        if (const auto feed = pending_.find('\n'); feed != std::string::npos) {
            std::string line = pending_.substr(0, feed);
            pending_.erase(0, feed + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // At end of output, a last line without a line feed stays in pending_ for finish.
        if (left.count() <= 0 || output_ < 0) return std::nullopt;
        pollfd fd{output_, POLLIN, 0};
        // A timeout or interrupted poll goes round again, where the deadline check ends it.
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[65536];
        const ssize_t n = ::read(output_, buffer, sizeof buffer);
        if (n > 0) {
            pending_.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            close(output_);
            output_ = -1;
        }
    }
}

void RunningProgram::closeInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
}

// Reads until end of file and blocks meanwhile; result.err stays empty, since standard error is
// not captured.
RunResult RunningProgram::finish() {
    closeInput();
    RunResult result;
    if (output_ >= 0) {
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(output_, buffer, sizeof buffer)) != 0) {
            if (n > 0)
                pending_.append(buffer, static_cast<std::size_t>(n));
            else if (errno != EINTR)
                break;
        }
        close(output_);
        output_ = -1;
    }
    result.out = std::exchange(pending_, {});
    // pid_ becomes -1 so that the destructor does not reap a second time.
    if (pid_ > 0) reap(std::exchange(pid_, -1), result);
    return result;
}

}  // namespace quorvanta::test
