#include "QuorvantaCore/search/KeptSearchMemory.h"

#include "QuorvantaCore/search/HitBuffer.h"
#include "QuorvantaCore/util/VectorPool.h"

#include <cstdint>

namespace quorvanta::core {

void dropKeptSearchMemory() {
    HitBuffer::dropKept();
    VectorPool<std::uint32_t>::shared().drop();
    VectorPool<std::uint64_t>::shared().drop();
}

}  // namespace quorvanta::core
