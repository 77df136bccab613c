// The screenshot mode of the built application, run offscreen in a private home as a script runs
// it: the panel's picture and status 0; a path that cannot take the file gives status 3 and leaves
// neither the file nor a temporary one; and a capture while a scan still runs ends the process
// cleanly (sanitizer reports go to files in the home, so a late one is seen too).
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if defined(QUORVANTA_APP_PATH)

namespace quorvanta::app {
namespace {

namespace fs = std::filesystem;
using quorvanta::test::RunOptions;
using quorvanta::test::runProgram;
using quorvanta::test::RunResult;
using quorvanta::test::TempDir;

const fs::path kApp = QUORVANTA_APP_PATH;

std::string withOption(const char* name, const std::string& option) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) + ":" + option : option;
}

RunOptions offscreen(const fs::path& home) {
    RunOptions options;
    options.home = home / "home";
    fs::create_directories(*options.home);
    const std::string reports = "log_path=" + (home / "sanitizer-report").string();
    options.env = {{"QT_QPA_PLATFORM", "offscreen"},
                   {"ASAN_OPTIONS", withOption("ASAN_OPTIONS", reports)},
                   {"UBSAN_OPTIONS", withOption("UBSAN_OPTIONS", reports)}};
    return options;
}

std::vector<std::string> sanitizerReports(const fs::path& folder) {
    std::vector<std::string> reports;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("sanitizer-report")) {
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            reports.push_back(text.str());
        }
    return reports;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

RunResult snapshot(const TempDir& dir, const fs::path& root, const fs::path& picture, const std::string& after) {
    return runProgram(kApp, {"--root", root.string(), "--no-persist", "--snapshot", picture.string(), "--after", after},
                      offscreen(dir.path()));
}

TEST(ScreenshotModeProcess, WritesThePanelOrEndsWith3LeavingNothing) {
    TempDir dir;
    dir.write("tree/music/remix one.mp3", "x");
    dir.write("tree/notes/todo.txt", "y");
    fs::create_directories(dir / "out");

    const RunResult written = snapshot(dir, dir / "tree", dir / "out" / "x.png", "1");
    EXPECT_EQ(written.status, 0) << written.err;
    const QImage picture(QString::fromStdString((dir / "out" / "x.png").string()));
    EXPECT_EQ(picture.size(), QSize(1000, 620));
    EXPECT_EQ(namesIn(dir / "out"), std::vector<std::string>{"x.png"});

    // A missing folder; and a name that is a folder already, so the rename is what fails.
    fs::create_directories(dir / "out" / "taken.png");
    for (const fs::path& target : {dir / "missing" / "x.png", dir / "out" / "taken.png"}) {
        SCOPED_TRACE(target.string());
        const RunResult refused = snapshot(dir, dir / "tree", target, "0");
        EXPECT_EQ(refused.status, 3);
        EXPECT_NE(refused.err.find("snapshot: "), std::string::npos) << refused.err;
        EXPECT_FALSE(fs::exists(dir / "missing"));
        EXPECT_TRUE(fs::is_directory(dir / "out" / "taken.png"));
        std::vector<std::string> names = namesIn(dir / "out");
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"taken.png", "x.png"}));
    }
    EXPECT_EQ(sanitizerReports(dir.path()), std::vector<std::string>{});
}

// Enough folders that the scan has only begun when the capture comes on the launch's first turn.
TEST(ScreenshotModeProcess, ACaptureDuringAScanEndsCleanly) {
    TempDir dir;
    const fs::path root = dir / "big";
    for (int folder = 0; folder < 150; ++folder) {
        const fs::path here = root / ("folder" + std::to_string(folder));
        fs::create_directories(here);
        for (int file = 0; file < 40; ++file) std::ofstream(here / ("file" + std::to_string(file) + ".txt"));
    }
    const RunResult run = snapshot(dir, root, dir / "scan.png", "0");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(dir / "scan.png"));
    EXPECT_EQ(sanitizerReports(dir.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace quorvanta::app

#endif
