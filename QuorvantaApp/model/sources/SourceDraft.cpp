/*
 * Implements the draft as two maps kept by drive key: `cfg` holds what the editors show, and
 * `taken_` holds the saved value each entry started from. The constructor fills both from the
 * preferences and then subscribes to stored changes. followSources uses `taken_` to tell a new
 * saved value from an old one. setCandidates rebuilds both maps for the new drive list, and commit
 * writes `cfg` and the include-only text to the preferences before calling the model. Edits to
 * `cfg` copy the whole map and publish it once, so each change fires objectWillChange a single
 * time.
 */
#include "QuorvantaApp/model/sources/SourceDraft.h"

#include "QuorvantaCore/query/ExtPatterns.h"
#include "platform/fs/KernelFolders.h"
#include "platform/fs/PathText.h"
#include "platform/volumes/ExternalDrives.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace quorvanta::app {
namespace {

using core::ExtPatterns;

// Used only for the boot volume: true when the path is at or under any mount folder of external
// drives, compared through isSameOrUnder.
bool onExternalDriveFolder(std::string_view path) {
    return std::any_of(platform::kExternalDriveFolders.begin(), platform::kExternalDriveFolders.end(),
                       [&](std::string_view folder) { return platform::isSameOrUnder(path, folder); });
}

// `folder` relative to the drive's root, as it is stored in the drive's folder list; none when it
// is not on that drive, names its root or is a kernel folder. The lexical normal form of an
// absolute path has no empty, "." or ".." component, so neither has the part below the root.
std::optional<std::string> folderOnDrive(std::string_view folder, const Candidate& candidate) {
    const std::string path = platform::normalisedPath(folder);
    if (platform::isKernelFolder(path)) return std::nullopt;
    if (candidate.isInternal && onExternalDriveFolder(path)) return std::nullopt;
    // pathBelow gives the part under the root, so "/media/me/Backup/Music" on root
    // "/media/me/Backup" gives "Music". An empty part means the folder is the root itself, which
    // is refused.
    const auto below = platform::pathBelow(path, candidate.root);
    if (!below || below->empty()) return std::nullopt;
    return std::string(*below);
}

// The drive's saved value in `stored`: its entry, else its default.
SourceConfig savedIn(const SourceMap& stored, const Candidate& candidate) {
    // Like Prefs::source, but it reads the table an observer was handed rather than the live
    // preferences.
    const auto entry = stored.find(candidate.key);
    return entry != stored.end() ? entry->second : Prefs::defaultSource(candidate.isInternal);
}

}  // namespace

SourceDraft::SourceDraft(Prefs& prefs, std::vector<Candidate> drives) : prefs_(prefs) {
    takenIncludeOnly_ = prefs_.includeOnly();
    includeOnly.set(takenIncludeOnly_);
    SourceMap initial;
    // Built once and copied into `taken_`, so each entry starts equal to its taken value.
    for (const auto& c : drives) initial.emplace(c.key, prefs_.source(c.key, c.isInternal));
    taken_ = initial;
    candidates.set(std::move(drives));
    cfg.set(std::move(initial));
    // The lambdas capture `this`; the connections are held in `storeLinks_` for the draft's
    // lifetime.
    storeLinks_.push_back(prefs_.observeSources([this](const SourceMap& stored) { followSources(stored); }));
    storeLinks_.push_back(prefs_.observeIncludeOnly([this](const std::string& stored) { followIncludeOnly(stored); }));
}

SourceDraft::~SourceDraft() = default;

void SourceDraft::followSources(const SourceMap& stored) {
    // The edits go into a copy, so `cfg` is published at most once and only when an entry really
    // changed.
    SourceMap edited = cfg.get();
    bool changes = false;
    for (const auto& c : *candidates) {
        SourceConfig saved = savedIn(stored, c);
        // operator[] creates a taken value for a candidate that has none yet; such a value then
        // differs from any saved value unless they are equal.
        SourceConfig& taken = taken_[c.key];
        // The saved value is unchanged since the draft took it, so the drive keeps its edit,
        // whatever it is.
        if (saved == taken) continue;
        taken = saved;
        auto& entry = edited[c.key];
        // The entry already equals the new saved value: the taken value is updated, but there is
        // nothing to publish.
        if (entry == saved) continue;
        entry = std::move(saved);
        changes = true;
    }
    if (changes) cfg.set(std::move(edited));
}

void SourceDraft::followIncludeOnly(const std::string& stored) {
    if (stored == takenIncludeOnly_) return;
    takenIncludeOnly_ = stored;
    // The visible text is replaced, and so published, only when it differs.
    if (*includeOnly != stored) includeOnly.set(stored);
}

void SourceDraft::setCandidates(std::vector<Candidate> drives) {
    if (drives == *candidates) return;
    SourceMap edited;
    SourceMap taken;
    // Fresh maps keyed by the new list drop the drives that went. For example, with `cfg` {A, B}
    // and drives {B, C}, B keeps its edit, C gets its saved value and A is gone.
    for (const auto& c : drives) {
        const auto entry = cfg->find(c.key);
        const auto from = taken_.find(c.key);
        const SourceConfig saved = prefs_.source(c.key, c.isInternal);
        edited.insert_or_assign(c.key, entry != cfg->end() ? entry->second : saved);
        taken.insert_or_assign(c.key, from != taken_.end() ? from->second : saved);
    }
    // `taken_` is replaced before `candidates` and `cfg` publish, so observers never see entries
    // without taken values.
    taken_ = std::move(taken);
    candidates.set(std::move(drives));
    cfg.set(std::move(edited));
}

SourceConfig SourceDraft::config(const Candidate& candidate) const {
    const auto entry = cfg->find(candidate.key);
    return entry != cfg->end() ? entry->second : Prefs::defaultSource(candidate.isInternal);
}

void SourceDraft::setConfig(const Candidate& candidate, SourceConfig config) {
    SourceMap edited = cfg.get();
    edited.insert_or_assign(candidate.key, std::move(config));
    cfg.set(std::move(edited));
}

bool SourceDraft::changed() const {
    // Only the accepted extensions are compared, so two texts that parse to the same extensions in
    // the same order count as unchanged.
    if (ExtPatterns::parse(*includeOnly).exts != ExtPatterns::parse(prefs_.includeOnly()).exts) return true;
    return std::any_of(candidates->begin(), candidates->end(), [&](const Candidate& c) {
        const auto entry = cfg->find(c.key);
        return entry == cfg->end() || entry->second != prefs_.source(c.key, c.isInternal);
    });
}

bool SourceDraft::add(std::string_view folder, const Candidate& candidate) {
    auto relative = folderOnDrive(folder, candidate);
    if (!relative) return false;
    SourceConfig edited = config(candidate);
    // A folder that is already listed is not added again, yet setConfig still runs and the call
    // returns true.
    if (std::find(edited.folders.begin(), edited.folders.end(), *relative) == edited.folders.end())
        edited.folders.push_back(std::move(*relative));
    setConfig(candidate, std::move(edited));
    return true;
}

void SourceDraft::commit(SourceCommitTarget& model) {
    // The stored table is the starting point, so drives that are not candidates keep their saved
    // entries.
    SourceMap sources = prefs_.sources();
    for (const auto& c : *candidates)
        if (const auto entry = cfg->find(c.key); entry != cfg->end()) sources.insert_or_assign(c.key, entry->second);
    prefs_.setSources(std::move(sources));
    prefs_.save(prefs_.sources(), Prefs::sourcesKey);

    // Parsing and then formatting drops the rejected entries: "*.mp3;x/y" is saved as "*.mp3".
    std::string normalised = ExtPatterns::format(ExtPatterns::parse(*includeOnly).exts);
    prefs_.setIncludeOnly(normalised);
    // Written back as well, so the field shows the normalised text and changed() finds it equal to
    // the saved one.
    includeOnly.set(std::move(normalised));

    // Runs last, once the preferences already hold the new values.
    model.applySources();
}

}  // namespace quorvanta::app
