// The screenshot mode's command line: "--snapshot <file>" asks for a picture of the search panel,
// or of one of the windows the menus open, after a delay, and then for the end of the process.
//
// Reading rules: options are whole arguments compared exactly, the program path (the first
// argument) is never one. An option that takes a value uses the argument right after its first
// occurrence; one that is the last argument has no value and is ignored. Without "--snapshot" and
// its value nothing else is read.
//
// "--after" is a decimal number of seconds; absent, without a value, not a number or not finite,
// the delay is kDefaultDelay; a negative one is 0.
//
// Pure: reads nothing but its arguments. Safe from any thread.
#pragma once

#include "QuorvantaApp/shell/AuxWindowRegistry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvanta::app {

struct SnapshotRequest {
    static constexpr double kDefaultDelay = 6;
    // How long before the capture the results table takes the keyboard focus ("--select").
    static constexpr double kSelectLead = 1;

    // The PNG file to write.
    std::string path;
    // "--query": the search text.
    std::optional<std::string> query;
    // "--filter": a category id.
    std::optional<std::string> filter;
    // "--appearance": "dark" gives the dark appearance, anything else the light one.
    std::optional<std::string> appearance;
    // "--after": seconds from the mode's start to the capture, finite and not negative.
    double after = kDefaultDelay;
    // "--dupes", "--chooser", "--settings", in the order their windows open.
    std::vector<AuxWindow> windows;
    // "--select": the results table takes the focus kSelectLead before the capture (at once when
    // the delay is shorter).
    bool select = false;

    // The window captured: the last of `windows` (settings over chooser over duplicates); none
    // captures the panel.
    std::optional<AuxWindow> slot() const;
    // Seconds from the mode's start to the focus step of "--select".
    double selectAt() const;

    // None when the arguments (program path first) do not ask for the mode.
    static std::optional<SnapshotRequest> read(const std::vector<std::string>& args);
    // The delay for "--after"'s value (none when it has none).
    static double delayOf(std::optional<std::string_view> value);
};

// The option's name as the command line spells it ("--settings", "--chooser", "--dupes").
std::string_view snapshotOptionOf(AuxWindow window);

}  // namespace quorvanta::app
