/*
 * Builds a VolumeState in one of three ways and maps a path to the text the user sees. The online
 * constructor finds the root's mount by prefix, derives the identifier, settings key,
 * configuration hash and snapshot path from it, then either takes over a checked snapshot with its
 * resume mode or starts an empty index for a full scan. The offline constructor wraps an index its
 * caller loaded. The successor constructor carries a state's fixed fields and bookkeeping over to
 * a compacted index. Every constructor ends by making a new Searcher over the state's own index.
 */
#include "QuorvantaApp/model/volume/VolumeState.h"

#include "QuorvantaApp/model/volume/OutermostFolders.h"
#include "QuorvantaCore/index/CatalogFiles.h"
#include "QuorvantaCore/index/ScanTimes.h"
#include "QuorvantaCore/index/VolumeIndex.h"
#include "QuorvantaCore/index/VolumeWatcher.h"
#include "QuorvantaCore/search/Searcher.h"
#include "platform/fs/PathText.h"
#include "platform/volumes/MountOfPath.h"

#include <charconv>

namespace quorvanta::app {
namespace {

// "path-" and the FNV-1a hash of the root in lower-case hexadecimal, without leading zeros.
std::string pathIdentifier(const std::string& root) {
    // to_chars writes no terminating zero, so the string is made from the range up to the end it
    // returns; base 16 gives lower-case digits and no leading zeros, so a hash of 0x1a gives
    // "path-1a".
    char hex[16];
    const auto end = std::to_chars(std::begin(hex), std::end(hex), core::VolumeID::fnv(root), 16).ptr;
    return "path-" + std::string(hex, end);
}

}  // namespace

// Passkey can only be made inside the class, so these factories are the only way in while
// make_shared can still reach the public constructors.
std::shared_ptr<VolumeState> VolumeState::create(const Online& online, const VolumeContext& context) {
    return std::make_shared<VolumeState>(Passkey{}, online, context);
}

std::shared_ptr<VolumeState> VolumeState::create(Offline catalog, const VolumeContext& context) {
    return std::make_shared<VolumeState>(Passkey{}, std::move(catalog), context);
}

VolumeState::VolumeState(Passkey, const Online& online, const VolumeContext& context)
    : lastReconcile(context.now()),
      lastSave(lastReconcile),
      name_(online.name),
      nameKey_(online.nameKey),
      root_(online.root),
      displayPrefix_(online.displayPrefix),
      isInternal_(online.isInternal),
      scopes_(online.scopes),
      includeExts_(online.includeExts) {
    // The root's mount, found on the root's text alone: resolving links could hang on a network
    // share. It decides "network" and is all the resume rule learns of the file system.
    const auto mounts = context.mounts();
    // Without a mount table there is no mount: the volume then counts as local and gets no volume
    // UUID.
    const auto mount = mounts ? platform::mountByPrefix(root_, *mounts) : std::nullopt;
    const bool onNetwork = mount && core::VolumeID::isNetwork(mount->fsType);
    // An internal volume is never treated as network, even when its file system type says so.
    isNetwork_ = !isInternal_ && onNetwork;

    // The UUID is asked for only on a local mount; otherwise the settings key falls back to the
    // root and the identifier to "path-" plus the root's hash.
    const auto volumeUUID = mount && !onNetwork ? context.volumeUUID(*mount) : std::nullopt;
    prefKey_ = volumeUUID.value_or(root_);
    configHash_ = core::VolumeID::configHash(online.excludes, scopes_, includeExts_);
    uuid_ = volumeUUID.value_or(pathIdentifier(root_));
    snapshotPath_ = core::VolumeID::snapshotPath(uuid_, root_, context.dataDirectory);

    if (online.persist && online.loadSnapshot) {
        if (auto snapshot = core::VolumeIndex::load(snapshotPath_, online.excludes)) {
            const auto& info = snapshot->info;
            const auto& candidate = *snapshot->index;
            // An earlier version scanned a chosen folder inside another one twice; its
            // configuration hash differs, and its entries are not taken on trust either.
            const bool matches = info.uuid == uuid_ && info.root == root_ && info.exclHash == configHash_ &&
                                 !core::VolumeIndex::tooManyDeleted(candidate.deletedCount(), candidate.count()) &&
                                 !listsFoldersTwice(candidate);
            // Even a matching snapshot is dropped when the resume rule gives no mode; the mount is
            // passed as null when none was found.
            if (matches) resume_ = context.resume(info, root_, mount ? &*mount : nullptr);
            // Only with a resume mode are the index and its header kept; otherwise the loaded
            // snapshot is discarded and the file on disk is left untouched.
            if (resume_) {
                index_ = std::move(snapshot->index);
                loaded_ = std::move(snapshot->info);
            }
        } else {
            // load gave nothing: the reason is kept for the model to report once, and the volume
            // starts empty.
            unreadableSnapshot = core::unreadableSnapshotReason(snapshotPath_);
        }
    }
    // A taken-over snapshot starts as a catch-up with its live count and its saved audio table; an
    // empty index starts a full scan instead.
    if (index_) {
        updating.set(true);
        count.set(index_->liveCount());
        index_->loadAudio(snapshotPath_);
    } else {
        index_ = core::VolumeIndex::create(core::VolumeIndex::defaultMaxEntries, core::VolumeIndex::defaultMaxNameBytes,
                                           online.excludes);
        scanning.set(true);
    }
    index_->setIncludeExts(includeExts_);
    // Without persistence the index gets no content index.
    if (online.persist) index_->setContent(context.content);
    searcher_ = std::make_shared<core::Searcher>(index_);

    // Only network volumes show a last scan date: the scan-times table's entry for this
    // identifier, else the snapshot's save time, else none.
    if (isNetwork_) {
        const auto times = core::ScanTimes::load(context.dataDirectory / core::ScanTimes::fileName);
        if (const auto it = times.times.find(uuid_); it != times.times.end())
            lastScanned.set(it->second);
        else if (loaded_)
            lastScanned.set(loaded_->savedAt);
    }
}

// A catalog has no mount lookup: its only scope is its root, it is neither internal nor network,
// its settings key is the root and its configuration hash is the one in its header. The index must
// not be null, since its live count is read at once.
VolumeState::VolumeState(Passkey, Offline catalog, const VolumeContext& context)
    : lastReconcile(context.now()),
      lastSave(lastReconcile),
      catalogDate(catalog.info.savedAt),
      name_(std::move(catalog.name)),
      root_(std::move(catalog.root)),
      isInternal_(false),
      index_(std::move(catalog.index)),
      uuid_(catalog.info.uuid),
      snapshotPath_(std::move(catalog.snapshotPath)),
      scopes_{root_},
      configHash_(catalog.info.exclHash),
      loaded_(std::move(catalog.info)),
      isNetwork_(false),
      prefKey_(root_) {
    offline.set(true);
    count.set(index_->liveCount());
    searcher_ = std::make_shared<core::Searcher>(index_);
}

std::shared_ptr<VolumeState> VolumeState::successor(const VolumeState& before,
                                                    std::shared_ptr<core::VolumeIndex> index) {
    return std::make_shared<VolumeState>(Passkey{}, before, std::move(index));
}

// The change counters are read from the new index so that the model's comparisons start from its
// values; the watcher, replacing and pendingScan links, maintaining, compacting and the published
// audioRunning, scanning, changedElsewhere, offline and polledFolders keep their defaults.
VolumeState::VolumeState(Passkey, const VolumeState& before, std::shared_ptr<core::VolumeIndex> index)
    : lastReconcile(before.lastReconcile),
      scanEventID(before.scanEventID),
      lastSave(before.lastSave),
      lastMutations(index->mutations()),
      lastAudioVersion(index->audioVersion()),
      lastUnreadableVersion(index->unreadableVersion()),
      lastFileChanges(index->fileChanges()),
      contentKey(before.contentKey),
      contentSig(before.contentSig),
      contentLast(before.contentLast),
      contentBuilt(before.contentBuilt),
      contentFailures(before.contentFailures),
      retryAfter(before.retryAfter),
      rootWasMountPoint(before.rootWasMountPoint),
      name_(before.name_),
      nameKey_(before.nameKey_),
      root_(before.root_),
      displayPrefix_(before.displayPrefix_),
      isInternal_(before.isInternal_),
      index_(std::move(index)),
      uuid_(before.uuid_),
      snapshotPath_(before.snapshotPath_),
      scopes_(before.scopes_),
      includeExts_(before.includeExts_),
      configHash_(before.configHash_),
      loaded_(before.loaded_),
      resume_(before.resume_),
      isNetwork_(before.isNetwork_),
      prefKey_(before.prefKey_) {
    audioDone.set(before.audioDone.get());
    audioTotal.set(before.audioTotal.get());
    count.set(index_->liveCount());
    updating.set(before.updating.get());
    seconds.set(before.seconds.get());
    failure.set(before.failure.get());
    saveFailure.set(before.saveFailure.get());
    lastScanned.set(before.lastScanned.get());
    unreadable.set(before.unreadable.get());
    searcher_ = std::make_shared<core::Searcher>(index_);
}

VolumeState::~VolumeState() = default;

std::string VolumeState::displayPath(const std::string& path) const {
    std::string_view prefix = displayPrefix_;
    while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
    if (displayPrefix_.empty() || !platform::isSameOrUnder(path, displayPrefix_)) return path;
    const std::string rest = path.substr(prefix.size());
    return rest.empty() ? "/" : rest;
}

}  // namespace quorvanta::app
