// The maintenance rules as pure functions.
#include "QuorvantaApp/model/maintenance/Maintenance.h"

#include "QuorvantaCore/index/VolumeIndex.h"
#include "platform/fs/PathText.h"

#include <algorithm>

namespace quorvanta::app::maintenance {

// True when the two times lie more than `spacing` apart in either direction, so a clock set back
// by more than `spacing` also counts as spaced out; a gap of exactly `spacing` does not.
bool spacedOut(double now, double then, double spacing) { return now - then > spacing || then - now > spacing; }

// Allows 1.4 seconds per 500,000 bytes of entry arrays, so 50,000,000 bytes give 140 seconds;
// small indexes get kMinSaveInterval instead.
double saveInterval(std::uint64_t arrayBytes) {
    return std::max(static_cast<double>(arrayBytes) * 1.4 / 500000.0, kMinSaveInterval);
}

// A save needs persistence, no scan under way, a watcher or reconcile mode, unsaved changes, and
// the interval for the index's size since the last save.
bool saveDue(const SaveFacts& facts) {
    return facts.persist && !facts.scanning && (facts.watched || facts.reconcileMode) && facts.unsaved &&
           spacedOut(facts.now, facts.lastSave, saveInterval(facts.arrayBytes));
}

// Only a volume in reconcile mode that has no watcher and is not already updating is reconciled,
// at most once per kReconcileSpacing.
bool reconcileDue(const ReconcileFacts& facts) {
    return facts.persist && !facts.scanning && facts.reconcileMode && !facts.watched && !facts.updating &&
           spacedOut(facts.now, facts.lastReconcile, kReconcileSpacing);
}

// The kCompactionFloor test keeps a few deletions in a small index from passing the ratio test
// alone.
bool compactionDue(const CompactionFacts& facts) {
    return !facts.busy && !facts.globalBuilding && facts.deleted >= kCompactionFloor &&
           core::VolumeIndex::tooManyDeleted(facts.deleted, facts.entries);
}

// The `trimmed` flag holds this to one trim per idle stretch; the gap since the last change must
// exceed kIdleTrimAfter.
bool idleTrimDue(const IdleTrimFacts& facts) {
    return !facts.trimmed && !facts.busy && facts.now - facts.lastChange > kIdleTrimAfter;
}

// A changed scope key is answered at once; a changed signature alone waits kContentSpacing.
bool contentUpdateDue(bool keyChanged, bool signatureChanged, double now, double contentLast) {
    if (keyChanged) return true;
    return signatureChanged && spacedOut(now, contentLast, kContentSpacing);
}

// The delay doubles for each failure after the first, from kContentRetryFirst up to
// kContentRetryMost: three failures give four times the first delay unless the cap is lower. The
// loop stops doubling at the cap, so a large count cannot grow the value without bound.
double contentRetryDelay(int failures) {
    double delay = kContentRetryFirst;
    for (int i = 1; i < failures && delay < kContentRetryMost; ++i) delay *= 2;
    return std::min(delay, kContentRetryMost);
}

// With no failure there is nothing to retry; otherwise the backoff must have passed, or the
// signature changed and at least the first delay passed.
bool contentRetryDue(int failures, bool signatureChanged, double now, double contentLast) {
    if (failures < 1) return false;
    return spacedOut(now, contentLast, contentRetryDelay(failures)) ||
           (signatureChanged && spacedOut(now, contentLast, kContentRetryFirst));
}

ContentScope contentScope(const std::string& root, const std::vector<std::string>& contentFolders,
                          const std::vector<std::string>& otherRoots) {
    ContentScope scope;
    // Roots under `root` but not `root` itself; being under each other both ways means the same
    // folder.
    for (const std::string& other : otherRoots)
        if (platform::isSameOrUnder(other, root) && !platform::isSameOrUnder(root, other))
            scope.innerRoots.push_back(other);
    for (const std::string& folder : contentFolders) {
        if (!platform::isSameOrUnder(folder, root)) continue;
        // A content folder inside an inner root belongs to that root's scope, not this one.
        const bool nested =
            std::any_of(scope.innerRoots.begin(), scope.innerRoots.end(),
                        [&](const std::string& inner) { return platform::isSameOrUnder(folder, inner); });
        if (!nested) scope.folders.push_back(folder);
    }
    // The key is built from a sorted copy, so the order of `contentFolders` never changes it,
    // while `scope.folders` keeps the given order; no folders give an empty key.
    std::vector<std::string> sorted = scope.folders;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i > 0) scope.key += '\n';
        scope.key += sorted[i];
    }
    return scope;
}

// Key "a" with 10 entries and 3 mutations gives "a|10|3".
std::string contentSignature(const std::string& key, std::uint32_t entries, std::int64_t mutations) {
    return key + "|" + std::to_string(entries) + "|" + std::to_string(mutations);
}

}  // namespace quorvanta::app::maintenance
