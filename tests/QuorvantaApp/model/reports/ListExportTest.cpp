// The alert of a list export that was not written, for each cause: the rule's sentence when the
// rule refused the path, else the file and the system's reason; an earlier file of the same name
// stays as it was. The failures that need a full, read-only or closed folder are made for real, in
// a child process with a mount namespace of its own.
#include "QuorvantaApp/model/reports/ListExport.h"

#include "tests/QuorvantaApp/model/reports/ReportFixtures.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/MountTools.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvanta::app {
namespace {

namespace fs = std::filesystem;
using namespace test;

const std::string kRuleSentence =
    "Lists are only written as .csv/.m3u and never to external drives (/media, /run/media, /mnt). Choose a folder "
    "on the internal volume.";

std::string writeFailure(const std::string& path, const std::string& reason) {
    return "The list could not be written to " + path + ": " + reason + ".";
}

// Exports `list` to `path` as the reports do, `external` being the external-drive folder: the
// alerts shown, one "message / informative" line each.
std::string exportAlerts(const std::string& path, const std::string& list, const std::string& external) {
    ScriptedDialogs dialogs;
    dialogs.answer = path;
    runExport(dialogs, SaveRequest{"list.csv", csvFilter(), exportMessage(), csvTitle()}, [&] { return list; },
              {external});
    std::string shown;
    for (const auto& alert : dialogs.alerts) shown += alert.message + " / " + alert.informative + "\n";
    return shown;
}

TEST(ListExportFailures, ARefusedPathTellsTheRuleAndAFailedWriteItsReason) {
    LanguageScope english;
    TempDir dir;
    fs::create_directories(dir / "external/drive");
    fs::create_directories(dir / "out");
    dir.write("out/list.txt", "earlier");
    dir.write("out/plain", "a file");
    const std::string external = (dir / "external").string();
    const struct {
        const char* what;
        std::string path;
        std::string informative;
    } cases[] = {
        {"a .txt name", (dir / "out/list.txt").string(), kRuleSentence},
        {"under an external drive", (dir / "external/drive/list.csv").string(), kRuleSentence},
        {"the external-drive folder itself", (dir / "external/list.m3u").string(), kRuleSentence},
        {"a folder that does not exist", (dir / "out/gone/list.csv").string(),
         writeFailure((dir / "out/gone/list.csv").string(), "No such file or directory")},
        {"a file in the folder's place", (dir / "out/plain/list.csv").string(),
         writeFailure((dir / "out/plain/list.csv").string(), "Not a directory")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exportAlerts(c.path, "a,b\n", external), "Export not possible / " + c.informative + "\n") << c.what;
        EXPECT_EQ(readFile(dir / "out/list.txt"), "earlier") << c.what;
        EXPECT_EQ(filesIn(dir / "out"), (std::vector<std::string>{"list.txt", "plain"})) << c.what;
        EXPECT_TRUE(filesIn(dir / "external/drive").empty()) << c.what;
    }
    EXPECT_EQ(exportAlerts((dir / "out/list.csv").string(), "a,b\n", external), "") << "a good path is written";
    EXPECT_EQ(readFile(dir / "out/list.csv"), "a,b\n");
}

// Takes from the calling process the right to pass over permission bits, so that a folder closed
// to writing refuses even root. False when the system refuses.
bool meetPermissionBits() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        data[capability / 32].effective &= ~(1u << (capability % 32));
    return syscall(SYS_capset, &header, data) == 0;
}

TEST(ListExportFailures, AFullReadOnlyOrClosedFolderTellsTheSystemsReason) {
    if (geteuid() != 0) GTEST_SKIP() << "a full and a read-only file system are mounted as root";
    LanguageScope english;
    TempDir dir;
    for (const char* folder : {"full", "read-only", "closed"}) {
        fs::create_directories(dir / folder);
        dir.write(std::string(folder) + "/list.csv", "earlier");
    }
    const std::string external = (dir / "external").string();
    const std::string full = (dir / "full").string();
    const std::string readOnly = (dir / "read-only").string();
    const std::string closed = (dir / "closed").string();
    const struct {
        const char* what;
        std::string folder;
        std::string reason;
    } cases[] = {
        {"a full disk", full, "No space left on device"},
        {"a read-only file system", readOnly, "Read-only file system"},
        {"a folder closed to writing", closed, "Permission denied"},
    };

    const auto outcome = quorvanta::test::runInChild([&]() -> std::string {
        if (const std::string refused = quorvanta::test::enterPrivateMountNamespace(); !refused.empty())
            return "skip " + refused;
        // Each of the two small file systems holds the earlier list.
        for (const std::string& point : {full, readOnly}) {
            if (mount("tmpfs", point.c_str(), "tmpfs", 0, "size=64k") != 0)
                return std::string("skip tmpfs mount: ") + std::strerror(errno);
            dir.write(fs::path(point).lexically_relative(dir.path()).string() + "/list.csv", "earlier");
        }
        if (mount(nullptr, readOnly.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return std::string("skip read-only remount: ") + std::strerror(errno);
        if (chmod(closed.c_str(), 0555) != 0 || !meetPermissionBits()) return "skip cannot close a folder to root";
        std::string report;
        for (const auto& c : cases) {
            const std::string path = c.folder + "/list.csv";
            report += c.what + std::string(": ") + exportAlerts(path, std::string(1 << 20, 'x'), external);
            report += "  left: ";
            for (const std::string& name : filesIn(c.folder)) report += name + " ";
            report += readFile(path) + "\n";
        }
        return report;
    });
    ASSERT_TRUE(outcome.succeeded) << outcome.output;
    if (outcome.output.starts_with("skip ")) GTEST_SKIP() << outcome.output.substr(5);
    std::string expected;
    for (const auto& c : cases)
        expected += c.what + std::string(": Export not possible / ") + writeFailure(c.folder + "/list.csv", c.reason) +
                    "\n  left: list.csv earlier\n";
    EXPECT_EQ(outcome.output, expected);
}

}  // namespace
}  // namespace quorvanta::app
