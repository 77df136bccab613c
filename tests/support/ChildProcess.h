// Runs some of a test's work in a forked child: for what must not touch the test program itself
// (dropping privileges, a mount namespace of its own). The child answers with a text, and leaves
// with _exit, so the test program's own clean-up (GoogleTest, leak checks) never runs twice.
#pragma once

#include <functional>
#include <string>

namespace quorvanta::test {

struct ChildOutcome {
    bool succeeded = false;  // the child ran `body` to the end and exited with status 0
    std::string output;      // what `body` returned, or what went wrong
};

// The child is forked from the test program. Several cases of a suite share that program's process
// (ctest runs a suite a process), and threads an earlier case started may outlive it: the real
// clock's timer thread, the parallel loops' pool. A child forked beside them has none of them (its
// timers never fire, a lock they held stays held), and ThreadSanitizer ends it once it starts a
// thread. So a case whose process still runs threads left by earlier cases gets no child: the
// outcome fails and names them, and the case needs a process of its own (OWN_PROCESS of its
// program's quorvanta_tests).
ChildOutcome runInChild(const std::function<std::string()>& body);

// Installs the listener that notes the threads present when the run starts and those left when each
// case starts, for runInChild. Every test main calls it after InitGoogleTest.
void watchThreadsBetweenCases();

}  // namespace quorvanta::test
