// Every usage text against the options its command reads and against the system's own words. Each
// command of the table runs once in process, with arguments that take it past every option it
// reads; the names its run asked for must be the options its row lists, and its usage text must
// name exactly those not hidden and read as the table of texts says.
#include "platform/events/EventSource.h"
#include "platform/events/RecordedSource.h"
#include "quorvanta_cli/Options.h"
#include "quorvanta_cli/Tool.h"
#include "tests/quorvanta_cli/CliRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace quorvanta::cli {
namespace {

using Names = std::set<std::string, std::less<>>;

Names listed(std::span<const Option> options, bool shownOnly) {
    Names names;
    for (const Option& option : options)
        if (!shownOnly || option.shown != Shown::hidden) names.emplace(option.name);
    return names;
}

Names namedIn(const std::string& text) {
    static const std::regex option("--[a-z0-9][a-z0-9-]*");
    Names names;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
        names.insert(it->str());
    return names;
}

// The process event source is a journal without events, so a snapshot saved here replays at once.
class JournalSource {
public:
    JournalSource() {
        platform::setProcessEventSource(std::make_shared<platform::RecordedSource>(platform::Journal{"journal-1", {}}));
    }
    ~JournalSource() { platform::setProcessEventSource(nullptr); }
    JournalSource(const JournalSource&) = delete;
    JournalSource& operator=(const JournalSource&) = delete;
};

TEST(CliUsage, UsageTextsNameTheOptionsTheirCommandsRead) {
    quorvanta::test::TempDir dir;
    dir.write("root/a.txt", "abc");
    dir.write("root/sub/b.mp3", "not audio");
    const std::string root = (dir / "root").string();
    const std::string snapshot = (dir / "s.idx").string();
    const std::string socket = (dir / "missing.sock").string();
    const JournalSource source;
    const test::EmptyInput input;

    // In table order: snap-save writes the snapshot the later commands load.
    const std::map<std::string, std::vector<std::string>, std::less<>> runs = {
        {"scan", {"scan", (dir / "missing").string(), "--threads", "2", "--mode", "fm"}},
        {"gen-tree", {"gen-tree", (dir / "QuorvantaTestTree").string(), "--files", "1"}},
        {"search",
         {"search", "a", "--volume", root, "--limit", "5", "--sort", "name", "--desc", "--junk", "--json", "--threads",
          "2"}},
        {"bench-search", {"bench-search", root, "--runs", "1", "--threads", "2"}},
        {"snap-save", {"snap-save", root, snapshot, "--threads", "2"}},
        {"snap-load", {"snap-load", snapshot, "--query", "a"}},
        {"snap-reconcile", {"snap-reconcile", root, snapshot, "--threads", "2"}},
        {"snap-fseuuid", {"snap-fseuuid", root}},
        {"audio-info", {"audio-info", (dir / "root/sub/b.mp3").string()}},
        {"audio-check", {"audio-check", root, "--limit", "2"}},
        {"audio-index", {"audio-index", root, "--threads", "2", "--query", "ext:mp3"}},
        {"dupes",
         {"dupes", "--snapshot", snapshot, "--volume", root, "--stages", "1", "--threads", "2", "--ext", "mp3", "--csv",
          (dir / "d.csv").string(), "--m3u", (dir / "d.m3u").string()}},
        {"snap-top", {"snap-top", snapshot, "--depth", "1"}},
        {"snap-replay", {"snap-replay", root, snapshot, "--save", "--threads", "2"}},
        {"api", {"api", "search", "a", "--limit", "3", "--socket", socket}},
        {"mcp", {"mcp", "--socket", socket}},
    };
    ASSERT_EQ(runs.size(), commands().size()) << "one run for every command";
    for (const Command& command : commands()) {
        const auto args = runs.find(command.word);
        ASSERT_NE(args, runs.end()) << "no run for " << command.word;
        std::ostringstream out, err;
        Cli cli{Args(args->second), out, err};
        const int status = run(cli);
        EXPECT_EQ(cli.args.asked(), listed(command.options, false))
            << command.word << " read other options than its row lists; status " << status << ", out:\n"
            << out.str() << "err:\n"
            << err.str();
        if (command.hasUsage)
            EXPECT_EQ(namedIn(usage(command.word)), listed(command.options, true))
                << command.word << "'s usage text: " << usage(command.word);
        else
            EXPECT_EQ(usage(command.word), "") << command.word;
        // A number option that does not read is a usage error: its command needs a usage text.
        for (const Option& option : command.options) {
            if (takesNumber(option)) {
                EXPECT_TRUE(command.hasUsage) << command.word << " reads " << option.name;
            }
        }
    }
}

TEST(CliUsage, UsageTextsAreTheSystemsOwnWords) {
    // Every command of the table: its usage text word for word, "" for one that has none.
    const std::map<std::string, std::string, std::less<>> texts = {
        {"scan", "usage: quorvanta-cli scan <path> [--threads N] [--mode bulk|fts|fm]"},
        {"gen-tree", "usage: quorvanta-cli gen-tree <path> --files N"},
        {"search",
         "usage: quorvanta-cli search \"<query>\" --volume <path> [--limit N] [--sort name|size|date] [--desc] "
         "[--junk] [--json]"},
        {"bench-search", "usage: quorvanta-cli bench-search <root>... [--runs N] [--threads N]"},
        {"snap-save", "usage: quorvanta-cli snap-save <root> <file.idx>"},
        {"snap-load", "usage: quorvanta-cli snap-load <file.idx> [--query q]"},
        {"snap-reconcile", "usage: quorvanta-cli snap-reconcile <root> <file.idx>"},
        {"snap-fseuuid", "usage: quorvanta-cli snap-fseuuid <path>"},
        {"audio-info", "usage: quorvanta-cli audio-info <file>..."},
        {"audio-check", "usage: quorvanta-cli audio-check <dir> [--limit N]"},
        {"audio-index", "usage: quorvanta-cli audio-index <root> [--threads N]"},
        {"dupes", "usage: quorvanta-cli dupes (--snapshot <file.idx> | --volume <root>)... [--stages 1,2,3,4,5]"},
        {"snap-top", "usage: quorvanta-cli snap-top <file.idx> [--depth N]"},
        {"snap-replay", "usage: quorvanta-cli snap-replay <root> <file.idx> [--save]"},
        {"api",
         "usage: quorvanta-cli api status|search \"<query>\" [--limit N] [--socket PATH]\n"
         "       quorvanta-cli mcp [--socket PATH]   (MCP server on stdio)"},
        {"mcp", ""},
    };
    ASSERT_EQ(texts.size(), commands().size()) << "a text for every command";
    for (const Command& command : commands()) {
        const auto text = texts.find(command.word);
        ASSERT_NE(text, texts.end()) << "no text for " << command.word;
        EXPECT_EQ(usage(command.word), text->second) << command.word;
    }
}

}  // namespace
}  // namespace quorvanta::cli
