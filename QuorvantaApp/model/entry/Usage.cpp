/*
 * Builds the two programs' help texts from one table of option rows. The rows both programs take
 * are shared constants, so the two texts word them the same. `usage` lays each list out in two
 * columns whose meanings line up after the longest option, between a head and a tail.
 */
#include "QuorvantaApp/model/entry/Usage.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace quorvanta::app {
namespace {

// One row of the option column: the option as typed and its meaning.
struct OptionLine {
    std::string_view option;
    std::string_view meaning;
};

// The options both programs take.
constexpr OptionLine kRoot{"--root DIR", "index DIR instead of the configured sources (may be repeated)"};
// Each shared row is a constant, so both programs print it with the same words.
constexpr OptionLine kNoPersist{"--no-persist", "read and write no snapshots, catalogs or global order"};
constexpr OptionLine kStartupBench{"--startup-bench", "scan, print the time from start to the first rows, and end"};
constexpr OptionLine kSelfTest{"--selftest [QUERY]...",
                               "scan without persisting, time each query in every sort order, and end"};
constexpr OptionLine kHelp{"--help", "print this text and end"};

// The head, the options in aligned columns, the tail.
std::string usage(std::string_view head, std::initializer_list<OptionLine> options, std::string_view tail) {
    // The widest option fixes the column. In both lists "--selftest [QUERY]..." (21 bytes) is the
    // widest, so every meaning starts 25 columns in: 2 of indent, 21 and 2 of gap.
    std::size_t width = 0;
    for (const OptionLine& line : options) width = std::max(width, line.option.size());
    // The heads end in a line feed, so this extra one leaves a blank line before the options.
    std::string text(head);
    text += '\n';
    for (const OptionLine& line : options) {
        text += "  ";
        text += line.option;
        // Cannot go negative, since `width` is at least each option's size: "--help" gets 21 + 2 -
        // 6 = 17 spaces.
        text.append(width + 2 - line.option.size(), ' ');
        text += line.meaning;
        text += '\n';
    }
    // A blank line between the options and the tail.
    text += '\n';
    text += tail;
    return text;
}

}  // namespace

// The rows are printed in this order; the rows after kSelfTest work only with --snapshot.
std::string desktopUsage() {
    return usage(
        "usage: Quorvanta [option]...\n"
        "Without a mode it shows its search panel and keeps the chosen drives and folders\n"
        "indexed; launched again, it shows the running one's panel.\n",
        {kRoot,
         kNoPersist,
         {"--show-columns IDS", "show these result columns (ids separated by \",\") for every kind"},
         {"--kind STYLE", "the kind column's style for this run, badge or description"},
         kStartupBench,
         kSelfTest,
         {"--snapshot FILE", "draw the search panel into the PNG FILE and end (0 written, 3 not)"},
         {"--after SECONDS", "with --snapshot: draw after SECONDS (default 6)"},
         {"--query TEXT", "with --snapshot: search for TEXT first"},
         {"--filter ID", "with --snapshot: choose the category ID first"},
         {"--appearance dark", "with --snapshot: the dark appearance (any other value: light)"},
         {"--select", "with --snapshot: the results table has the keyboard focus"},
         {"--dupes", "with --snapshot: draw the duplicate finder instead"},
         {"--chooser", "with --snapshot: draw the drives and folders chooser instead"},
         {"--settings", "with --snapshot: draw the settings window instead"},
         kHelp},
        "--startup-bench and --selftest need no display; the arguments after --selftest are\n"
        "its queries. Other arguments are ignored.\n");
}

// Only the five shared rows: the headless program has no display options.
std::string headlessUsage() {
    return usage(
        "usage: quorvanta-headless [option]...\n"
        "Without a mode it serves: it indexes the configured sources (or each --root DIR), keeps\n"
        "them current and answers \"quorvanta-cli api\" and \"quorvanta-cli mcp\" while \"localAPI\"\n"
        "is on in the settings; SIGTERM, SIGINT or SIGHUP save its snapshots and end it with\n"
        "status 0. While another instance holds the data folder, it asks that one to reopen and ends.\n",
        {kRoot, kNoPersist, kStartupBench, kSelfTest, kHelp},
        "The arguments after --selftest are its queries. Other arguments are ignored.\n");
}

}  // namespace quorvanta::app
