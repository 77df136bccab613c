#include "QuorvantaCore/search/HitBuffer.h"

#include "QuorvantaCore/util/FreshMemory.h"
#include "QuorvantaCore/util/PreparingBlocks.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace quorvanta::core {
namespace {

struct Kept {
    std::unique_ptr<std::uint32_t[]> slots;
    std::size_t size = 0;
};

struct Pool {
    std::mutex lock;
    std::vector<Kept> buffers;  // lock
    PreparingBlocks preparing;  // lock
    std::uint64_t drops = 0;    // lock; how many times the kept buffers were let go
};

Pool& pool() {
    static Pool* const shared = new Pool;  // never destroyed: searches may end during exit
    return *shared;
}

// The room of a new buffer for `slots` slots: some to spare for the index's growth.
std::size_t withRoom(std::size_t slots) { return slots + slots / 16; }

std::size_t sizeOf(const Kept& buffer) { return buffer.size; }

// Adds `buffer` to the kept ones; when there are more than HitBuffer::kept now, the smallest goes
// (and is returned, to be freed once the lock is let go).
Kept keepLocked(Pool& p, Kept&& buffer) {
    return PreparingBlocks::keepLargest(p.buffers, std::move(buffer), HitBuffer::kept, sizeOf);
}

}  // namespace

HitBuffer::HitBuffer(std::size_t slots) {
    std::vector<Kept> outgrown;  // freed after the lock is let go
    {
        Pool& p = pool();
        std::unique_lock guard(p.lock);
        // The smallest kept buffer that fits leaves the larger ones to larger indexes; one that
        // will fit once made is awaited.
        const auto best = p.preparing.awaitBestFit(p.buffers, slots, sizeOf, guard);
        if (best != p.buffers.end()) {
            slots_ = std::move(best->slots);
            size_ = best->size;
            p.buffers.erase(best);
            return;
        }
        // None fits: the kept ones are smaller than the index searched now (it grew while it was
        // scanned) and would only hold memory.
        outgrown.swap(p.buffers);
    }
    size_ = withRoom(slots);
    slots_ = std::make_unique_for_overwrite<std::uint32_t[]>(size_);
    adviseLargePages(slots_.get(), size_ * sizeof(std::uint32_t));
}

HitBuffer::~HitBuffer() {
    if (!slots_) return;
    Pool& p = pool();
    Kept dropped;  // freed after the lock is let go
    std::lock_guard guard(p.lock);
    dropped = keepLocked(p, Kept{std::move(slots_), size_});
    p.preparing.arrived();
}

void HitBuffer::dropKept() {
    Pool& p = pool();
    std::lock_guard guard(p.lock);
    p.buffers.clear();
    ++p.drops;
}

std::size_t HitBuffer::keptBytes() {
    Pool& p = pool();
    std::lock_guard guard(p.lock);
    std::size_t bytes = 0;
    for (const Kept& buffer : p.buffers) bytes += buffer.size * sizeof(std::uint32_t);
    return bytes;
}

void HitBuffer::prepare(std::size_t slots) {
    Pool& p = pool();
    const std::size_t size = withRoom(slots);
    std::uint64_t drops = 0;
    {
        std::lock_guard guard(p.lock);
        p.preparing.begin(size);
        drops = p.drops;
    }
    Kept made;
    try {
        made.slots = std::make_unique_for_overwrite<std::uint32_t[]>(size);
        zeroFresh(made.slots.get(), size * sizeof(std::uint32_t));
        made.size = size;
    } catch (...) {
        std::lock_guard guard(p.lock);
        p.preparing.end(size);
        throw;
    }
    Kept dropped;  // freed after the lock is let go
    std::lock_guard guard(p.lock);
    p.preparing.end(size);
    dropped = drops == p.drops ? keepLocked(p, std::move(made)) : std::move(made);
}

}  // namespace quorvanta::core
