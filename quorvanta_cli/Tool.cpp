/*
 * Holds the table of subcommands and dispatches to them. run looks up the first operand, rejects
 * bad number options, calls the command's function, and turns a RunEnd thrown anywhere below it
 * (endRun, usageExit) into the exit status. The same table feeds the usage texts. generalUsage
 * lists the commands that have an overview position, in that order. usage prints one command's
 * synopsis, built from its operands and option list, plus the synopsis of the command it also
 * shows. Commands without a position still run and have their own usage.
 */
#include "quorvanta_cli/Tool.h"

#include "quorvanta_cli/Commands.h"
#include "quorvanta_cli/Options.h"

#include <algorithm>
#include <array>
#include <vector>

namespace quorvanta::cli {
namespace {

// Usage lines put operands first: options are found anywhere, operands only by position.
constexpr std::array kCommands{
    Command{.word = "scan",
            .operands = "<path>",
            .options = options::scan::all,
            .hasUsage = true,
            .overviewPosition = 1,
            .run = scanCommand},
    Command{.word = "gen-tree",
            .operands = "<path>",
            .options = options::genTree::all,
            .hasUsage = true,
            .overviewPosition = 2,
            .run = genTreeCommand},
    Command{.word = "search",
            .operands = "\"<query>\"",
            .options = options::search::all,
            .hasUsage = true,
            .overviewPosition = 3,
            .run = searchCommand},
    Command{.word = "bench-search",
            .operands = "<root>...",
            .options = options::benchSearch::all,
            .hasUsage = true,
            .overviewPosition = 6,
            .run = benchSearchCommand},
    Command{.word = "snap-save",
            .operands = "<root> <file.idx>",
            .options = options::snapSave::all,
            .hasUsage = true,
            .overviewPosition = 7,
            .run = snapSaveCommand},
    Command{.word = "snap-load",
            .operands = "<file.idx>",
            .options = options::snapLoad::all,
            .hasUsage = true,
            .overviewPosition = 8,
            .run = snapLoadCommand},
    Command{.word = "snap-reconcile",
            .operands = "<root> <file.idx>",
            .options = options::snapReconcile::all,
            .hasUsage = true,
            .run = snapReconcileCommand},
    Command{.word = "snap-fseuuid", .operands = "<path>", .hasUsage = true, .run = snapFseuuidCommand},
    Command{.word = "audio-info", .operands = "<file>...", .hasUsage = true, .run = audioInfoCommand},
    Command{.word = "audio-check",
            .operands = "<dir>",
            .options = options::audioCheck::all,
            .hasUsage = true,
            .run = audioCheckCommand},
    Command{.word = "audio-index",
            .operands = "<root>",
            .options = options::audioIndex::all,
            .hasUsage = true,
            .run = audioIndexCommand},
    Command{.word = "dupes", .options = options::dupes::all, .hasUsage = true, .run = dupesCommand},
    Command{.word = "snap-top",
            .operands = "<file.idx>",
            .options = options::snapTop::all,
            .hasUsage = true,
            .run = snapTopCommand},
    Command{.word = "snap-replay",
            .operands = "<root> <file.idx>",
            .options = options::snapReplay::all,
            .hasUsage = true,
            .overviewPosition = 9,
            .run = snapReplayCommand},
    Command{.word = "api",
            .operands = "status|search \"<query>\"",
            .options = options::api::all,
            .hasUsage = true,
            .alsoShows = "mcp",
            .overviewPosition = 4,
            .run = apiCommand},
    Command{.word = "mcp",
            .options = options::mcp::all,
            .note = "(MCP server on stdio)",
            .overviewPosition = 5,
            .run = mcpCommand},
};

// A linear search returning the first match; as every word in the table is nonempty, an empty word
// finds nothing.
const Command* find(std::string_view word) {
    for (const auto& command : kCommands)
        if (command.word == word) return &command;
    return nullptr;
}

// "--name value", or "--name" for a switch.
std::string shown(const Option& option) {
    std::string text(option.name);
    if (!option.value.empty()) (text += ' ') += option.value;
    return text;
}

// Options are appended in table order after the operands, each according to its Shown kind.
std::string synopsis(const Command& command) {
    std::string text = "quorvanta-cli ";
    text += command.word;
    if (!command.operands.empty()) (text += ' ') += command.operands;
    const std::span<const Option> list = command.options;
    for (std::size_t i = 0; i < list.size(); ++i) {
        switch (list[i].shown) {
            case Shown::optional:
                text += " [" + shown(list[i]) + "]";
                break;
            case Shown::required:
                text += " " + shown(list[i]);
                break;
            case Shown::choice: {
                text += " (" + shown(list[i]);
                // Consecutive choice options fold into one group, and the outer index advances
                // past them: choices --a and --b give " (--a | --b)...", while a choice after
                // another kind starts a new group.
                for (; i + 1 < list.size() && list[i + 1].shown == Shown::choice; ++i)
                    text += " | " + shown(list[i + 1]);
                text += ")...";
                break;
            }
            // Hidden options add nothing to the text, but badNumber still checks them.
            case Shown::hidden:
                break;
        }
    }
    // Three spaces set the note apart, as in mcp's "(MCP server on stdio)".
    if (!command.note.empty()) (text += "   ") += command.note;
    return text;
}

// Why a number option of the command holds a value the command cannot take, or "" when none
// does. Only the first occurrence of an option is read, as everywhere; an option with no value
// after it keeps its default.
std::string badNumber(const Command& command, const Args& args) {
    for (const Option& option : command.options) {
        if (!takesNumber(option)) continue;
        const auto value = args.peek(option.name);
        if (!value) continue;
        const auto n = number(*value);
        // A value that is not a whole number is refused before any lower bound is checked.
        if (!n) return std::string(option.name) + " needs a whole number, not \"" + *value + "\"";
        // An option whose least is 1 given "0" yields "<name> needs a number of at least 1, not
        // 0"; the first bad option found is the only one reported.
        if (*n < option.least)
            return std::string(option.name) + " needs a number of at least " + std::to_string(option.least) + ", not " +
                   *value;
    }
    return "";
}

}  // namespace

// RunEnd carries the status to the nearest catch, in run or snapReplay, so callers need no return
// path after it.
void endRun(int status) { throw RunEnd{status}; }

std::span<const Command> commands() { return kCommands; }

std::string generalUsage() {
    std::vector<const Command*> listed;
    for (const auto& command : kCommands)
        if (command.overviewPosition > 0) listed.push_back(&command);
    // The table's positions are distinct, so the order is fixed: "usage: quorvanta-cli
    // scan|gen-tree|search|api|mcp|bench-search|snap-save|snap-load|snap-replay ...".
    std::sort(listed.begin(), listed.end(),
              [](const Command* a, const Command* b) { return a->overviewPosition < b->overviewPosition; });
    std::string text = "usage: quorvanta-cli ";
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (i > 0) text += '|';
        text += listed[i]->word;
    }
    return text + " ...";
}

std::string usage(std::string_view word) {
    const Command* command = find(word);
    // A command not marked hasUsage, or an unknown word, gives "", so usageExit prints an empty
    // line.
    if (!command || !command->hasUsage) return "";
    std::string text = "usage: " + synopsis(*command);
    // api adds mcp's synopsis on a second line; its seven spaces match the width of "usage: ".
    if (const Command* also = find(command->alsoShows)) text += "\n       " + synopsis(*also);
    return text;
}

void usageExit(Cli& cli, std::string_view word) {
    cli.out << usage(word) << '\n';
    // usageExit never returns; commands call it and carry on as if their operands were present.
    endRun(kFailed);
}

int run(Cli& cli) {
    const auto word = cli.args.at(0);
    const Command* command = word ? find(*word) : nullptr;
    // A missing or unknown command word prints the general usage and exits with kSuccess.
    if (!command || !command->run) {
        cli.out << generalUsage() << '\n';
        return kSuccess;
    }
    // A number option that does not read is a usage error before anything is scanned or opened.
    if (const std::string bad = badNumber(*command, cli.args); !bad.empty()) {
        // The reason goes to cli.err and the command's usage to cli.out.
        cli.err << "quorvanta-cli: " << bad << '\n';
        cli.out << usage(command->word) << '\n';
        return kFailed;
    }
    try {
        return command->run(cli);
    } catch (const RunEnd& end) {
        // Any RunEnd escaping the command, from build, parseQueryOrEnd or usageExit, becomes the
        // process status here.
        return end.status;
    }
}

}  // namespace quorvanta::cli
