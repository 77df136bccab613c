// Compaction: the live entries copied into a fresh index, which then takes this one's place. The
// copy is made under the refresh lock, so it sees the entries as one refresh left them; the
// folders that later refreshes (and stat passes) change are recorded, refreshed on the fresh index
// before it goes into service and once more when this index hands over, after which its
// refreshes are made on the fresh index directly.
#include "QuorvantaCore/index/VolumeIndex.h"

#include "QuorvantaCore/audio_table/AudioTable.h"

#include <utility>

namespace quorvanta::core {

std::optional<VolumeIndex::Compacted> VolumeIndex::compacted() {
    Compacted out;
    {
        std::lock_guard serial(refreshLock_);
        if (successor_ || record_ || isScanning()) return std::nullopt;
        const std::uint32_t n = count();
        out.remap.resize(n);
        EngineHandle handle(fidx_compact(s_.get(), n, out.remap.data()));
        if (!handle) return std::nullopt;
        out.index = std::make_shared<VolumeIndex>(Passkey{}, std::move(handle), newStoreID(), excludes_);
        record_.emplace();
    }
    // The rest reads what refreshes leave alone (a permutation's covered entries, the audio rows
    // of copied entries) or copies what it reads under the index's locks.
    VolumeIndex& fresh = *out.index;
    fresh.orders_.install(orders_.remapped(out.remap));
    if (const std::shared_ptr<AudioTable> table = audio()) fresh.audio_ = table->remapped(out.remap);
    fresh.unreadable_.assign(unreadable_.list());
    std::lock_guard guard(lock_);
    fresh.includeExts_ = includeExts_;
    fresh.content_ = content_;
    fresh.rootMounts_ = rootMounts_;
    fresh.rootProbe_ = rootProbe_;
    fresh.stats_ = stats_;
    fresh.scanSeconds_ = scanSeconds_;
    fresh.mutations_ = 1;  // unsaved: its snapshot is still to be written
    return out;
}

RefreshStats VolumeIndex::passOnChanges(VolumeIndex& successor, int threads) {
    ChangeRecord taken;
    {
        std::lock_guard serial(refreshLock_);
        if (!record_) return {};
        taken = std::exchange(*record_, {});
    }
    if (taken.dirs.empty() && taken.recursive.empty()) return {};
    return successor.refresh(taken.dirs, taken.recursive, threads, &taken.told);
}

RefreshStats VolumeIndex::handOver(const std::shared_ptr<VolumeIndex>& successor, int threads) {
    ChangeRecord taken;
    {
        std::lock_guard saving(saveLock_);
        std::lock_guard serial(refreshLock_);
        if (record_) taken = std::move(*record_);
        record_.reset();
        successor_ = successor;
    }
    if (taken.dirs.empty() && taken.recursive.empty()) return {};
    return successor->refresh(taken.dirs, taken.recursive, threads, &taken.told);
}

void VolumeIndex::dropCompaction() {
    std::lock_guard serial(refreshLock_);
    record_.reset();
}

std::shared_ptr<VolumeIndex> VolumeIndex::successorNow() {
    std::lock_guard serial(refreshLock_);
    return successor_;
}

}  // namespace quorvanta::core
