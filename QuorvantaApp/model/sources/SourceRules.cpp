/*
 * Derives what the source editors show from a draft and from the extension-pattern parse; nothing
 * is stored or changed. The pattern feedback, canApply and changed() all parse the text on each
 * call. includedInHints expands each chosen folder into the scopes the volume would scan
 * (Prefs::scopes). It passes these scopes to coveringFolders and maps each covered scope back to
 * the folder it came from.
 */
#include "QuorvantaApp/model/sources/SourceRules.h"

#include "QuorvantaApp/model/prefs/Prefs.h"
#include "QuorvantaCore/json/UTF8Repair.h"
#include "QuorvantaCore/lang/Tr.h"
#include "QuorvantaCore/query/ExtPatterns.h"
#include "QuorvantaCore/util/AppInfo.h"
#include "platform/fs/KernelFolders.h"
#include "platform/fs/PathText.h"
#include "platform/volumes/MountInfo.h"

#include <algorithm>

namespace quorvanta::app {

using core::ExtPatterns;

std::optional<std::string> rejectedPatternsLine(const std::vector<std::string>& rejected, PatternField field) {
    // With nothing rejected there is no line to show.
    if (rejected.empty()) return std::nullopt;
    std::string entries;
    for (const auto& entry : rejected) {
        if (!entries.empty()) entries += ' ';
        entries += entry;
    }
    switch (field) {
        case PatternField::includeOnly:
            return core::tr("Not understood (only *.extension, separated by semicolons): %@", entries);
        case PatternField::category:
            return core::tr("Not understood: %@", entries);
    }
    return std::nullopt;
}

PatternFeedback includeOnlyFeedback(std::string_view text) {
    const auto parsed = ExtPatterns::parse(text);
    // Rejected entries take precedence: "*.mp3;x" shows only the error line, not the count.
    if (auto line = rejectedPatternsLine(parsed.rejected, PatternField::includeOnly)) return {std::move(*line), true};
    if (!parsed.exts.empty())
        return {core::tr("Only %lld file types are indexed; folders always. Applies to all drives and triggers a new "
                         "scan.",
                         static_cast<long long>(parsed.exts.size())),
                false};
    return {core::tr("All files are indexed."), false};
}

bool canIndex(const SourceDraft& draft) {
    // Every entry of `cfg` counts, whether or not its drive is still a candidate.
    return std::any_of(draft.cfg->begin(), draft.cfg->end(), [](const auto& entry) {
        const SourceConfig& config = entry.second;
        return config.enabled && (config.whole || !config.folders.empty());
    });
}

bool canApply(const SourceDraft& draft) {
    return draft.changed() && ExtPatterns::parse(*draft.includeOnly).rejected.empty();
}

std::string applyHint(const SourceDraft& draft) {
    if (draft.changed()) return core::tr("Changed drives and folders are scanned again.");
    return core::tr("%@ only indexes what is selected here.", core::AppInfo::name());
}

std::string refusalMessage(std::string_view folder, const Candidate& candidate) {
    // The same normalised-path kernel check as SourceDraft::add, so a folder refused for that
    // reason gets this message.
    const std::string path = platform::normalisedPath(folder);
    if (platform::isKernelFolder(path))
        return core::tr("“%@” is a folder of the kernel (/proc, /sys, /dev), not of a drive, and cannot be indexed.",
                        core::repairUTF8(path));
    // The name comes from the folder as given, not from its normalised form.
    std::string_view name = platform::lastComponent(folder);
    if (name.empty()) name = folder;  // "/" names itself
    return core::tr("“%@” is not on “%@”.", core::repairUTF8(name), core::repairUTF8(candidate.name));
}

std::vector<std::string> includedInHints(const Candidate& candidate, const std::vector<std::string>& folders) {
    FolderLookup lookup = FolderLookup::live(platform::readMountInfo());
    // Links are not resolved on a network drive, so the folders are compared as written.
    if (candidate.isNetwork) lookup.resolve = nullptr;
    return includedInHints(candidate, folders, lookup);
}

std::vector<std::string> includedInHints(const Candidate& candidate, const std::vector<std::string>& folders,
                                         const FolderLookup& lookup) {
    // The folders as the volume scans them; one that gives no folder to scan includes nothing.
    std::vector<std::string> scopes;
    std::vector<std::size_t> listedAt;
    // A folder may yield no scope or several, and `listedAt` maps each scope back to its folder.
    // For example, if folder 0 gives two scopes and folder 1 gives one, `listedAt` is {0, 0, 1}.
    for (std::size_t i = 0; i < folders.size(); ++i) {
        SourceConfig one;
        one.folders = {folders[i]};
        for (std::string& scope : Prefs::scopes(one, candidate.root)) {
            scopes.push_back(std::move(scope));
            listedAt.push_back(i);
        }
    }
    // Empty by default: a folder without a covered scope keeps "".
    std::vector<std::string> hints(folders.size());
    const std::vector<std::optional<std::size_t>> covering = coveringFolders(scopes, lookup);
    // `covering[k]` is a scope index, converted through `listedAt` to the folder it names. That
    // folder is stored relative to the root, hence the leading "/".
    for (std::size_t k = 0; k < scopes.size(); ++k)
        if (covering[k])
            hints[listedAt[k]] =
                core::tr("Already included in “%@”", core::repairUTF8("/" + folders[listedAt[*covering[k]]]));
    return hints;
}

}  // namespace quorvanta::app
