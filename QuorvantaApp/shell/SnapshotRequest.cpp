/*
 * Reads the screenshot options from the argument list by exact whole-argument search, turns the
 * "--after" text into seconds, and derives the captured window and the focus time from the parsed
 * request.
 */
#include "QuorvantaApp/shell/SnapshotRequest.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quorvanta::app {

std::string_view snapshotOptionOf(AuxWindow window) {
    switch (window) {
        case AuxWindow::duplicates:
            return "--dupes";
        case AuxWindow::chooser:
            return "--chooser";
        case AuxWindow::settings:
            return "--settings";
        // Only the three windows the screenshot mode can open have an option; any other window
        // gives an empty view.
        default:
            return {};
    }
}

std::optional<AuxWindow> SnapshotRequest::slot() const {
    if (windows.empty()) return std::nullopt;
    return windows.back();
}

// With the default delay of 6 the focus moves at 5 seconds. With "--after 0.4" the lead would give
// -0.6, so the focus moves at 0.
double SnapshotRequest::selectAt() const { return std::max(0.0, after - kSelectLead); }

double SnapshotRequest::delayOf(std::optional<std::string_view> value) {
    if (!value || value->empty()) return kDefaultDelay;
    double seconds = 0;
    const char* end = value->data() + value->size();
    // from_chars must consume the whole text. "2.5" gives 2.5; "2s" stops early and gives
    // kDefaultDelay; "inf" parses but is not finite, so it also gives kDefaultDelay; "-3" gives 0.
    const auto [stop, error] = std::from_chars(value->data(), end, seconds);
    if (error != std::errc() || stop != end || !std::isfinite(seconds)) return kDefaultDelay;
    return seconds < 0 ? 0 : seconds;
}

std::optional<SnapshotRequest> SnapshotRequest::read(const std::vector<std::string>& args) {
    // With no argument beyond the program path, begin equals end and every search finds nothing.
    const auto begin = args.size() > 1 ? args.begin() + 1 : args.end();
    const auto has = [&](std::string_view option) { return std::find(begin, args.end(), option) != args.end(); };
    const auto firstValue = [&](std::string_view option) -> std::optional<std::string> {
        const auto it = std::find(begin, args.end(), option);
        if (it == args.end() || it + 1 == args.end()) return std::nullopt;
        return *(it + 1);
    };

    const auto path = firstValue("--snapshot");
    if (!path) return std::nullopt;
    SnapshotRequest request;
    request.path = *path;
    request.query = firstValue("--query");
    request.filter = firstValue("--filter");
    request.appearance = firstValue("--appearance");
    const auto after = firstValue("--after");
    request.after = delayOf(after ? std::optional<std::string_view>(*after) : std::nullopt);
    // Windows are pushed in this fixed order whatever order the options came in, so "--settings
    // --dupes" still captures settings.
    for (const AuxWindow window : {AuxWindow::duplicates, AuxWindow::chooser, AuxWindow::settings})
        if (has(snapshotOptionOf(window))) request.windows.push_back(window);
    request.select = has("--select");
    return request;
}

}  // namespace quorvanta::app
