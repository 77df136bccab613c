#include "QuorvantaCore/util/FreshMemory.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace quorvanta::core {
namespace {

// A slice below this is written faster by the threads already there than by one more.
constexpr std::size_t kSliceBytes = std::size_t(8) << 20;
constexpr std::size_t kMaxThreads = 6;

}  // namespace

void zeroFresh(void* data, std::size_t bytes) {
    char* const at = static_cast<char*>(data);
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t slices = std::clamp<std::size_t>(bytes / kSliceBytes, 1, std::min(kMaxThreads, cores));
    std::vector<std::thread> threads;
    threads.reserve(slices - 1);
    const auto slice = [&](std::size_t s) {
        const std::size_t from = bytes * s / slices;
        std::memset(at + from, 0, bytes * (s + 1) / slices - from);
    };
    try {
        for (std::size_t s = 1; s < slices; ++s) threads.emplace_back(slice, s);
    } catch (...) {
        // No thread to be had: the slices without one are written here.
        for (std::size_t s = threads.size() + 1; s < slices; ++s) slice(s);
    }
    slice(0);
    for (std::thread& t : threads) t.join();
}

}  // namespace quorvanta::core
