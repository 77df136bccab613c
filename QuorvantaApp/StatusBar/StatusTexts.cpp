/*
 * Builds the bottom-line texts of the search window from plain fact structs, so the wording rules
 * can run without widgets. summaryFacts and chipFacts copy the current values out of the
 * application model and a volume; statusSummary, chipState, driveGlyph and chipTooltip then turn
 * those copies into texts. Each builder tests its cases in a fixed order, and the first case that
 * applies decides the text. Counts go through the locale's grouping, and every English text goes
 * through core::tr.
 */
#include "QuorvantaApp/StatusBar/StatusTexts.h"

#include "QuorvantaApp/model/app/AppModel.h"
#include "QuorvantaApp/model/volume/VolumeState.h"
#include "QuorvantaCore/index/UnreadableFolders.h"
#include "QuorvantaCore/lang/Lang.h"
#include "QuorvantaCore/lang/Tr.h"
#include "QuorvantaCore/util/Format.h"

#include <algorithm>

namespace quorvanta::app {
namespace {

// An entry count as the user reads it: grouped in the interface language's way.
std::string n(std::int64_t value) { return core::Format::count(value, core::Lang::locale()); }

// A duration with exactly one fraction digit in the interface language's notation.
std::string oneDecimal(double value) { return core::Lang::locale().formatNumber(value, 1); }

// The path, or for a longer one its start and its end around "…", cut at whole characters.
std::string shortened(const std::string& path, std::size_t bytes) {
    // Length is measured in bytes, not characters, so a path of exactly `bytes` bytes is kept
    // whole.
    if (path.size() <= bytes) return path;
    // A UTF-8 continuation byte has 10 as its top two bits; a cut must not land on one, or a
    // character would be split.
    const auto isContinuation = [&](std::size_t at) { return (static_cast<unsigned char>(path[at]) & 0xC0) == 0x80; };
    // The head gets the lower half and steps back to the nearest character start. With bytes = 120
    // it keeps at most 60 bytes.
    std::size_t head = bytes / 2;
    while (head > 0 && isContinuation(head)) --head;
    // The tail gets the upper half and steps forward to a character start. For a 200-byte path and
    // 120 bytes it starts at byte 140. Either end can only shrink, so the result never exceeds
    // `bytes` plus the three bytes of "…".
    std::size_t tail = path.size() - (bytes - bytes / 2);
    while (tail < path.size() && isContinuation(tail)) ++tail;
    return path.substr(0, head) + "…" + path.substr(tail);
}

// The paragraph that names the folders that could not be read; empty when there are none.
std::string unreadableParagraph(const core::UnreadableFolders::List& unreadable) {
    if (unreadable.empty()) return "";
    std::string text = core::tr("These folders could not be read, so their contents are missing:");
    // At most kTooltipFolders folders are listed, even when more were recorded.
    const std::size_t shown = std::min(unreadable.folders.size(), kTooltipFolders);
    for (std::size_t k = 0; k < shown; ++k) {
        const core::UnreadableFolder& folder = unreadable.folders[k];
        text += "\n" + shortened(folder.path, kTooltipPathBytes) + ": " + core::unreadableReason(folder.error);
    }
    // The remainder is counted from total(), not from the listed vector, and the line is left out
    // when nothing remains.
    if (const std::uint64_t more = unreadable.total() - shown; more > 0)
        text += "\n" + core::tr("… and %lld more", static_cast<long long>(more));
    return text;
}

// The paragraph that says how many folders are only checked once a minute, and why.
std::string polledParagraph(std::int64_t folders) {
    return core::tr(
        "Folders checked only once a minute: %@. The system’s limit of watched folders is reached, so "
        "changes there show up to a minute late; raising fs.inotify.max_user_watches makes them live.",
        n(folders));
}

}  // namespace

SummaryFacts summaryFacts(const AppModel& model) {
    SummaryFacts facts;
    facts.queryError = model.queryError.get();
    facts.showsEmptyState = model.showsEmptyState();
    // Sums every volume in the model, with no filter for hidden or offline ones.
    for (const auto& volume : model.volumes.get()) facts.totalEntries += volume->count.get();
    // The hit count is the number of rows in the current result.
    facts.hits = static_cast<std::int64_t>(model.results.get()->rows().size());
    facts.searchMs = model.searchMs.get();
    return facts;
}

Summary statusSummary(const SummaryFacts& facts) {
    // The query error takes precedence over the empty state, and the empty state over the hits.
    // Only the error summary is flagged as an error.
    if (facts.queryError) return {core::tr("Invalid search: %@", *facts.queryError), true};
    if (facts.showsEmptyState) return {core::tr("%@ entries indexed", n(facts.totalEntries)), false};
    // The hits go in as a plain %lld without grouping, and the time with one fraction digit. For
    // example, 1234 hits in 3.46 ms gives "1234 hits · 3.5 ms", with the locale's decimal sign.
    return {core::tr("%lld hits · %@ ms", facts.hits, oneDecimal(facts.searchMs)), false};
}

ChipFacts chipFacts(const VolumeState& volume) {
    ChipFacts facts;
    facts.name = volume.name();
    facts.root = volume.root();
    facts.isInternal = volume.isInternal();
    facts.offline = volume.offline.get();
    facts.scanning = volume.scanning.get();
    facts.updating = volume.updating.get();
    facts.audioRunning = volume.audioRunning.get();
    facts.count = volume.count.get();
    facts.audioDone = volume.audioDone.get();
    facts.audioTotal = volume.audioTotal.get();
    facts.seconds = volume.seconds.get();
    facts.failure = volume.failure.get();
    facts.saveFailure = volume.saveFailure.get();
    facts.changedElsewhere = volume.changedElsewhere.get();
    facts.catalogDate = volume.catalogDate;
    facts.unreadable = volume.unreadable.get();
    facts.polledFolders = volume.polledFolders.get();
    return facts;
}

bool ChipState::spins() const {
    return kind == ChipStateKind::scanning || kind == ChipStateKind::updating || kind == ChipStateKind::audio;
}

// The order of these checks is the chip's priority. A failure shows its own message alone, with no
// count.
ChipState chipState(const ChipFacts& facts) {
    if (facts.offline) return {ChipStateKind::offline, core::tr("%@ · not connected", n(facts.count))};
    if (facts.failure) return {ChipStateKind::failure, *facts.failure};
    // A failed save and a change made elsewhere both show as "not saved".
    if (facts.saveFailure || facts.changedElsewhere) return {ChipStateKind::notSaved, core::tr("%@ · not saved", n(facts.count))};
    if (facts.scanning) return {ChipStateKind::scanning, core::tr("%@ · scanning …", n(facts.count))};
    if (facts.updating) return {ChipStateKind::updating, core::tr("%@ · updating …", n(facts.count))};
    // A running audio pass with a total of zero falls through to the unreadable or idle case.
    if (facts.audioRunning && facts.audioTotal >= 1)
        return {ChipStateKind::audio,
                core::tr("%@ · audio %@/%@", n(facts.count), n(facts.audioDone), n(facts.audioTotal))};
    if (!facts.unreadable.empty())
        return {ChipStateKind::unreadable, core::tr("%@ · unreadable folders: %@", n(facts.count),
                                                    n(static_cast<std::int64_t>(facts.unreadable.total())))};
    // Idle shows the bare count.
    return {ChipStateKind::idle, n(facts.count)};
}

std::string_view driveGlyph(const ChipFacts& facts) {
    if (facts.offline) return "externaldrive.badge.xmark";
    return facts.isInternal ? "internaldrive" : "externaldrive";
}

std::string chipTooltip(const ChipFacts& facts, const core::Calendar& calendar) {
    std::string state;
    if (facts.offline) {
        // The catalog date is passed to Format::dateTime as whole seconds since the epoch.
        const std::string date =
            facts.catalogDate
                ? core::Format::dateTime(
                      std::chrono::duration_cast<std::chrono::seconds>(facts.catalogDate->time_since_epoch()).count(),
                      core::Lang::locale(), calendar)
                : "?";
        state = core::tr("%@ is not connected. The catalog (%@ entries, as of %@) stays searchable.", facts.name,
                         n(facts.count), date);
    } else if (facts.scanning) {
        state = core::tr("%@: %@ entries so far, searching already works on what is there", facts.root, n(facts.count));
    } else if (facts.updating) {
        state = core::tr("%@: %@ entries from the snapshot, changes since the last run are being replayed", facts.root,
                         n(facts.count));
    } else {
        // Every other state, including failure, not saved, audio and unreadable, falls into this
        // branch with the count and the last run's seconds.
        state = core::tr("%@: %@ entries in %@ s", facts.root, n(facts.count), oneDecimal(facts.seconds));
    }
    if (facts.saveFailure) state += "\n\n" + *facts.saveFailure;
    if (facts.changedElsewhere) state += "\n\n" + *facts.changedElsewhere;
    // The paragraph is built even when the volume is offline, but it is only appended when the
    // volume is online and the paragraph is not empty.
    if (const std::string folders = unreadableParagraph(facts.unreadable); !facts.offline && !folders.empty())
        state += "\n\n" + folders;
    if (!facts.offline && facts.polledFolders > 0) state += "\n\n" + polledParagraph(facts.polledFolders);
    // The click hint always closes the tooltip, after a blank line.
    return state + "\n\n" + core::tr("Click: show or hide this drive in the results (it stays indexed)");
}

}  // namespace quorvanta::app
