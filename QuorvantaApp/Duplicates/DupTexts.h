// The texts and states of the duplicate window, as pure functions of what the model publishes, so
// that each rule can be checked without a window: a member's audio line (`format`), the stage
// boxes, the progress rows, the summary, a group's label and the path a member's menu works on.
// The texts are in the interface language; counts and sizes in its locale.
//
// Threads: any (they read only their arguments and the language object).
#pragma once

#include "QuorvantaApp/model/reports/DupModel.h"
#include "QuorvantaCore/audio_table/AudioMeta.h"
#include "audio/dupes/DupModel.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorvanta::app::dupes {

// A member's audio as one short line: the codec's label, then the bit depth of a lossless codec
// ("FLAC 24 bit") or the bit rate of a lossy one ("MP3 320 kbit/s"), each only when not 0, then
// " · m:ss" of the duration when it is not 0 (minutes not wrapped at 60). Empty without facts or
// with an unknown codec.
std::string format(const std::optional<core::AudioMeta>& meta);

// One stage's checkbox.
struct StageBox {
    std::string label;
    bool checked = false;
    bool enabled = false;

    friend bool operator==(const StageBox&, const StageBox&) = default;
};

// The first three stages always run: they show ticked and cannot be changed. The fingerprint stage
// without its program is disabled and says so. Nothing can be changed during a run.
StageBox stageBox(audio::DupStage stage, const std::set<audio::DupStage>& enabled, bool fpcalcFound, bool running);

// Whether a stage always runs.
bool alwaysRuns(audio::DupStage stage);

// The stages that have a progress row: those that always run and those ticked, in stage order.
std::vector<audio::DupStage> progressStages(const std::set<audio::DupStage>& enabled);

// One progress row: the bar's value (0 to 1) and its status text.
struct ProgressRow {
    double value = 0;
    std::string status;

    friend bool operator==(const ProgressRow&, const ProgressRow&) = default;
};

// "waiting" and an empty bar before the stage first reports; then "1,204 / 3,500 · groups: 17"
// (done and total grouped, groups plain). A total of 0 fills the bar only once finished.
ProgressRow progressRow(const std::optional<DupModel::StageState>& record);

// "Groups: 2 · surplus files: 3 · surplus size: 1.2 MB", counts plain.
std::string summary(std::int64_t groups, std::int64_t surplusFiles, std::uint64_t surplusBytes);

// A volume's checkbox label: its name, or its name and " (scanning …)" while it is scanning.
std::string volumeLabel(const std::string& name, bool scanning);

// The label of a group: the symbol, the keeper's file name, the kind and "3 files · 1.2 MB surplus".
std::string groupSymbol(const audio::DupGroup& group);
std::string keeperName(const audio::DupGroup& group);
std::string kindText(const audio::DupGroup& group);
std::string countText(const audio::DupGroup& group);

// The last component of a path.
std::string fileName(const std::string& path);

// The path the member's menu reveals and copies: on the internal disk without the volume's display
// prefix, elsewhere the full path. The member's volume is `searched[member.vol]`; a position
// outside the list gives the full path.
std::string menuPath(const DupModel::Volumes& searched, const audio::DupMember& member);
// Any name of the member's file (its path or one of its other names), shown as menuPath shows the
// path.
std::string namePath(const DupModel::Volumes& searched, const audio::DupMember& member, const std::string& name);

// The line under a member whose file has several names: "Also named: " and its other names as
// `shown` gives them, and, when some of its names lie outside the searched volumes, "Names outside
// the searched folders: 1 of 3"; the two joined by " · ". Empty for a file of one name.
std::string namesText(const audio::DupMember& member, const std::function<std::string(const std::string&)>& shown);

}  // namespace quorvanta::app::dupes
