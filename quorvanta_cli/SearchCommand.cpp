// search "<query>" --volume <path>... [--limit N] [--sort key] [--desc] [--junk] [--json]
// [--threads N]: one search over freshly scanned volumes, the hits printed as lines or as JSON.
// Content and audio terms are not answered here: a line on standard error says where they are.
#include "QuorvantaCore/api/CLISupport.h"
#include "QuorvantaCore/api/VolumeSearch.h"
#include "QuorvantaCore/index/SortOrders.h"
#include "QuorvantaCore/search/Searcher.h"
#include "quorvanta_cli/Commands.h"
#include "quorvanta_cli/Options.h"
#include "quorvanta_cli/Shared.h"
#include "quorvanta_cli/Tool.h"

#include <algorithm>
#include <optional>
#include <string>
#include <variant>

namespace quorvanta::cli {
namespace {

namespace o = options::search;

// This command has no content index and reads no audio facts, so content: terms and audio filters
// hold for no entry here. The line that says where they are answered, or none when the query has
// neither.
std::optional<std::string> answeredElsewhere(const core::Query& query) {
    bool content = false, audio = false;
    for (const std::vector<core::Term>& group : query.groups)
        for (const core::Term& term : group) {
            content |= std::holds_alternative<core::Pred::Content>(term.pred.value);
            audio |= std::holds_alternative<core::Pred::Audio>(term.pred.value);
        }
    if (!content && !audio) return std::nullopt;
    const std::string terms = content && audio ? "content: terms and audio filters"
                              : content        ? "content: terms"
                                               : "audio filters";
    const std::string facts = content && audio ? "file contents or audio facts"
                              : content        ? "file contents"
                                               : "audio facts";
    std::string line = "note: " + terms + " are not answered here (search reads no " + facts +
                       "); quorvanta-cli api search answers them while Quorvanta or quorvanta-headless runs";
    if (audio) line += ", and quorvanta-cli audio-index answers audio filters";
    return line;
}

}  // namespace

int searchCommand(Cli& cli) {
    const std::vector<std::string> volumes = cli.args.opts(o::volume);
    if (cli.args.size() < 2 || volumes.empty()) usageExit(cli, "search");
    const std::int64_t limit = cli.args.number(o::limit);  // never negative: the dispatcher checked it
    const std::string text = *cli.args.at(1);

    // The volumes are scanned before the query is parsed, so a query error comes after the scan.
    const auto index = build(cli, volumes);
    const core::Query query = parseQueryOrEnd(cli, text);
    if (const auto note = answeredElsewhere(query)) cli.err << *note << '\n';

    core::Searcher searcher(index);
    const double t0 = now();
    const std::vector<std::uint32_t> hits =
        searcher.search(query, cli.args.flag(o::junk)).value_or(std::vector<std::uint32_t>{});
    const double t1 = now();

    const std::size_t shownLimit = static_cast<std::size_t>(limit);
    std::optional<std::vector<std::uint32_t>> shown;
    if (const auto key = core::sortKeyFromRaw(cli.args.text(o::sort))) {
        index->permutation(*key);
        shown = index->ordered(hits, *key, cli.args.flag(o::desc), shownLimit, core::kDirectSortLimit);
    }
    if (!shown)
        shown.emplace(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(std::min(shownLimit, hits.size())));

    if (cli.args.flag(o::json)) {
        cli.out << core::CLISupport::json(text, static_cast<std::int64_t>(hits.size()), *index, *shown) << '\n';
        return kSuccess;
    }
    printHits(cli.out, *index, *shown);
    cli.out << hits.size() << " hits · " << fmt((t1 - t0) * 1000) << " ms\n";
    return kSuccess;
}

}  // namespace quorvanta::cli
