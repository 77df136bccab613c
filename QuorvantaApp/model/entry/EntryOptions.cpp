/*
 * Reads the argument list into EntryOptions by matching whole arguments after the program path.
 * Each option is searched on its own, so order matters only for "--help" against the first
 * "--selftest" and for which occurrence of a repeated option supplies its value.
 */
#include "QuorvantaApp/model/entry/EntryOptions.h"

#include "platform/fs/PathText.h"

#include <algorithm>

namespace quorvanta::app {

std::string absoluteRoot(std::string_view root, std::string_view currentFolder) {
    // An empty root (an unset variable in `--root "$DIR"`) names no folder; joined to the
    // current folder it would name that one.
    if (root.empty()) return "";
    if (root.starts_with('/')) return platform::normalisedPath(root);
    return platform::normalisedPath(platform::joinPath(currentFolder, root));
}

EntryOptions EntryOptions::read(std::vector<std::string> args, std::string_view currentFolder) {
    EntryOptions o;
    o.args = std::move(args);
    const auto& a = o.args;
    // With only the program path, or no arguments at all, begin equals end, so every search fails
    // and the defaults stand.
    const auto begin = a.size() > 1 ? a.begin() + 1 : a.end();
    const auto has = [&](std::string_view option) { return std::find(begin, a.end(), option) != a.end(); };
    // The value after the first occurrence of `option`, when one follows.
    const auto firstValue = [&](std::string_view option) -> std::optional<std::string> {
        const auto it = std::find(begin, a.end(), option);
        // An option that is the last argument has no value and counts as absent: a lone trailing
        // "--kind" leaves kindStyle unset.
        if (it == a.end() || it + 1 == a.end()) return std::nullopt;
        return *(it + 1);
    };

    o.persist = !has(kNoPersist) && !has(kSelfTest);
    for (auto it = begin; it != a.end(); ++it)
        if (*it == kRoot && it + 1 != a.end()) o.roots.push_back(absoluteRoot(*(it + 1), currentFolder));

    if (const auto value = firstValue(kShowColumns)) {
        ColumnSet ids;
        std::string_view rest = *value;
        // Splits on commas and drops empty pieces: "a,,b," gives {a, b}, and "" gives an empty set
        // that is still set as forced.
        while (true) {
            const auto comma = rest.find(',');
            const std::string_view piece = rest.substr(0, comma);
            if (!piece.empty()) ids.emplace(piece);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        o.forcedColumns = std::move(ids);
    }
    o.kindStyle = firstValue(kKind);

    const auto selfTest = std::find(begin, a.end(), kSelfTest);
    // Help is looked for only before the first "--selftest", so "--selftest --help" runs the self
    // test with "--help" as a query.
    if (std::find(begin, selfTest, kHelp) != selfTest) {
        o.mode = EntryMode::help;
    } else if (has(kStartupBench)) {
        o.mode = EntryMode::startupBench;
    } else if (selfTest != a.end()) {
        o.mode = EntryMode::selfTest;
    }
    if (selfTest != a.end()) o.queries.assign(selfTest + 1, a.end());
    return o;
}

}  // namespace quorvanta::app
