// A folder holding one regular file whose reads are not answered, as /proc/kmsg's are not while the
// kernel has nothing new to say: a small FUSE file system, served by a thread of the calling
// process. It counts the opens and reads of its file, so a test learns whether a program looked
// into the file, and a read it holds is answered with EIO after a time limit, so that a program
// that should never have read is told it failed instead of waiting for ever.
//
// Mounting needs root and /dev/fuse; mount it only in a private mount namespace (a child of
// runInChild after enterPrivateMountNamespace), so that nothing outlives the test.
//
// Threads: the counts may be read on any thread; construct and destroy on one.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace quorvanta::test {

class NeverAnsweringFile {
public:
    NeverAnsweringFile() = default;
    // Unmounts and ends the serving thread; a read still held is answered with EIO first.
    ~NeverAnsweringFile();
    NeverAnsweringFile(const NeverAnsweringFile&) = delete;
    NeverAnsweringFile& operator=(const NeverAnsweringFile&) = delete;

    // Mounts the file system on the existing folder `folder` with its one file `name` (a regular
    // file of size 0, readable, as /proc/kmsg is). "" on success, else why not (no /dev/fuse, no
    // right to mount), a reason to skip.
    std::string mount(const std::string& folder, const std::string& name, std::chrono::seconds answerAfter);

    int opens() const { return opens_.load(); }
    int reads() const { return reads_.load(); }

private:
    void serve();

    std::string folder_;
    std::string name_;
    std::chrono::seconds answerAfter_{0};
    int device_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> opens_{0};
    std::atomic<int> reads_{0};
    std::thread server_;
};

}  // namespace quorvanta::test
