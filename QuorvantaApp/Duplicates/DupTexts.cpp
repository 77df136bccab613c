/*
 * Builds each text and state the duplicate window shows from plain values. Wording comes from the
 * interface language and counts and sizes from its locale. The stage functions share one rule,
 * alwaysRuns, so the checkboxes and the progress rows agree on which stages run without being
 * ticked.
 */
#include "QuorvantaApp/Duplicates/DupTexts.h"

#include "QuorvantaCore/lang/Lang.h"
#include "QuorvantaCore/lang/Tr.h"
#include "QuorvantaCore/util/Format.h"

#include <algorithm>
#include <cstdio>

namespace quorvanta::app::dupes {

using audio::DupStage;

std::string format(const std::optional<core::AudioMeta>& meta) {
    // A missing record and an unknown codec both give an empty line, and the delegate then draws
    // nothing in that column.
    if (!meta || meta->codec == core::AudioCodec::unknown) return {};
    std::string text(core::label(meta->codec));
    if (meta->lossless()) {
        if (meta->bits != 0) text += " " + std::to_string(meta->bits) + " bit";
    } else if (meta->bitrateKbps != 0) {
        text += " " + std::to_string(meta->bitrateKbps) + " kbit/s";
    }
    if (meta->durationMs != 0) {
        char duration[32];
        // Worked example: 245000 ms gives 245000 / 60000 = 4 minutes and 245 % 60 = 5 seconds,
        // shown as 4:05.
        std::snprintf(duration, sizeof duration, "%u:%02u", meta->durationMs / 60000u,
                      (meta->durationMs / 1000u) % 60u);
        text += " · ";
        text += duration;
    }
    return text;
}

bool alwaysRuns(DupStage stage) {
    return stage == DupStage::size || stage == DupStage::quickHash || stage == DupStage::fullHash;
}

StageBox stageBox(DupStage stage, const std::set<DupStage>& enabled, bool fpcalcFound, bool running) {
    // Always-run stages are ticked and never enabled, whatever the ticked set holds.
    if (alwaysRuns(stage)) return {audio::title(stage), true, false};
    const bool missing = stage == DupStage::fingerprint && !fpcalcFound;
    // A missing fpcalc only changes the label and disables the box; whether it is checked still
    // follows the ticked set.
    return {missing ? core::tr("%@ — fpcalc not installed", audio::title(stage)) : audio::title(stage),
            enabled.contains(stage), !missing && !running};
}

std::vector<DupStage> progressStages(const std::set<DupStage>& enabled) {
    std::vector<DupStage> stages;
    // Walking kAllDupStages keeps the stages in stage order, whatever order the set holds them in.
    for (const DupStage stage : audio::kAllDupStages)
        if (alwaysRuns(stage) || enabled.contains(stage)) stages.push_back(stage);
    return stages;
}

ProgressRow progressRow(const std::optional<DupModel::StageState>& record) {
    if (!record) return {0, core::tr("waiting")};
    const auto& locale = core::Lang::locale();
    // Example: 1204 done of 3500 gives about 0.344. A done count above the total is clamped to a
    // full bar.
    const double value =
        record->total != 0
            ? std::clamp(static_cast<double>(record->done) / static_cast<double>(record->total), 0.0, 1.0)
            : (record->finished ? 1.0 : 0.0);
    return {value, core::tr("%@ / %@ · groups: %lld", core::Format::count(record->done, locale),
                            core::Format::count(record->total, locale), static_cast<long long>(record->groups))};
}

std::string summary(std::int64_t groups, std::int64_t surplusFiles, std::uint64_t surplusBytes) {
    return core::tr("Groups: %lld · surplus files: %lld · surplus size: %@", static_cast<long long>(groups),
                    static_cast<long long>(surplusFiles), core::Format::size(surplusBytes, core::Lang::locale()));
}

std::string volumeLabel(const std::string& name, bool scanning) {
    return scanning ? core::tr("%@ (scanning …)", name) : name;
}

std::string fileName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    // Without a slash the whole path is the name; a path ending in a slash gives an empty name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string groupSymbol(const audio::DupGroup& group) {
    return group.kind == audio::DupKind::sameSong ? "music.note.list" : "doc.on.doc";
}

std::string keeperName(const audio::DupGroup& group) {
    // A keeper index outside the members gives an empty name and is never used to read the list.
    if (group.keep < 0 || static_cast<std::size_t>(group.keep) >= group.members.size()) return {};
    return fileName(group.members[static_cast<std::size_t>(group.keep)].path);
}

std::string kindText(const audio::DupGroup& group) {
    if (group.kind == audio::DupKind::identical) return core::tr("identical");
    // A confirmation that is not set counts as not confirmed.
    return group.confirmed.value_or(false) ? core::tr("same song · confirmed") : core::tr("same song");
}

std::string countText(const audio::DupGroup& group) {
    return core::tr("%lld files · %@ surplus", static_cast<long long>(group.members.size()),
                    core::Format::size(group.surplusBytes(), core::Lang::locale()));
}

std::string menuPath(const DupModel::Volumes& searched, const audio::DupMember& member) {
    return namePath(searched, member, member.path);
}

std::string namePath(const DupModel::Volumes& searched, const audio::DupMember& member, const std::string& name) {
    // A volume index outside the searched list leaves the name as given. Only an internal volume
    // rewrites the name through its displayPath; other volumes return it unchanged.
    if (member.vol < 0 || static_cast<std::size_t>(member.vol) >= searched.size()) return name;
    const auto& volume = searched[static_cast<std::size_t>(member.vol)];
    return volume->isInternal() ? volume->displayPath(name) : name;
}

std::string namesText(const audio::DupMember& member, const std::function<std::string(const std::string&)>& shown) {
    std::string text;
    if (!member.otherNames.empty()) {
        std::string names;
        for (const std::string& name : member.otherNames) {
            if (!names.empty()) names += ", ";
            // With an empty `shown` function each name appears as stored.
            names += shown ? shown(name) : name;
        }
        text = core::tr("Also named: %@", names);
    }
    if (const std::uint64_t outside = member.namesOutside(); outside > 0) {
        if (!text.empty()) text += " · ";
        // The count of names outside is shown against the file's total link count.
        text += core::tr("Names outside the searched folders: %lld of %lld", static_cast<long long>(outside),
                         static_cast<long long>(member.links));
    }
    return text;
}

}  // namespace quorvanta::app::dupes
