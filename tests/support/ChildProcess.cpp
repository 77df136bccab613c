#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

namespace quorvanta::test {
namespace {

void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// The ids of the process's threads.
std::set<long> threadIds() {
    std::set<long> ids;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir)) {
            char* end = nullptr;
            const long id = std::strtol(entry->d_name, &end, 10);
            if (end != entry->d_name && *end == '\0') ids.insert(id);
        }
        closedir(dir);
    }
    return ids;
}

std::string threadName(long id) {
    std::ifstream in("/proc/self/task/" + std::to_string(id) + "/comm");
    std::string name;
    std::getline(in, name);
    return name.empty() ? std::to_string(id) : name;
}

std::mutex threadsMutex;
std::set<long> threadsAtStart;   // when the run started
std::set<long> threadsLeftOver;  // when the current case started, beyond those at the start

class ThreadsBetweenCases final : public testing::EmptyTestEventListener {
    void OnTestProgramStart(const testing::UnitTest&) override {
        // ThreadSanitizer starts a helper thread of its own with the process's first thread: one
        // started and joined here puts it among the threads of the start.
        std::thread([] {}).join();
        std::lock_guard lock(threadsMutex);
        threadsAtStart = threadIds();
    }
    void OnTestStart(const testing::TestInfo&) override {
        std::lock_guard lock(threadsMutex);
        threadsLeftOver.clear();
        for (const long id : threadIds())
            if (!threadsAtStart.count(id)) threadsLeftOver.insert(id);
    }
};

// The threads that earlier cases left and that still run, by name; empty when there are none. One
// that is ending (a source kept until its last timer fired, say) gets two seconds to end.
std::string threadsOfEarlierCases() {
    std::lock_guard lock(threadsMutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        std::string names;
        const std::set<long> now = threadIds();
        for (const long id : threadsLeftOver) {
            if (!now.count(id)) continue;  // it has ended since
            names += (names.empty() ? "" : ", ") + threadName(id);
        }
        if (names.empty() || std::chrono::steady_clock::now() >= deadline) return names;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

void watchThreadsBetweenCases() {
    testing::UnitTest::GetInstance()->listeners().Append(new ThreadsBetweenCases);
}

ChildOutcome runInChild(const std::function<std::string()>& body) {
    if (const std::string left = threadsOfEarlierCases(); !left.empty())
        return {false, "not forked: threads that earlier cases of this process started still run (" + left +
                           "); the case needs a process of its own (OWN_PROCESS in its program's quorvanta_tests)"};
    int fds[2];
    if (pipe(fds) != 0) return {false, std::string("pipe: ") + std::strerror(errno)};
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return {false, std::string("fork: ") + std::strerror(errno)};
    }
    if (pid == 0) {
        close(fds[0]);
        int status = 0;
        try {
            writeAll(fds[1], body());
        } catch (const std::exception& e) {
            writeAll(fds[1], std::string("exception: ") + e.what());
            status = 1;
        }
        close(fds[1]);
        _exit(status);
    }
    close(fds[1]);
    ChildOutcome outcome;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        outcome.output.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    outcome.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!outcome.succeeded && outcome.output.empty())
        outcome.output =
            WIFSIGNALED(status) ? std::string("child ended by ") + strsignal(WTERMSIG(status)) : "child failed";
    return outcome;
}

}  // namespace quorvanta::test
