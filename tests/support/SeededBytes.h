// Reproducible pseudo-random bytes: the same size and seed give the same bytes on every run.
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace quorvanta::test {

inline std::string seededBytes(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string bytes(size, '\0');
    for (auto& c : bytes) c = static_cast<char>(rng() & 0xFF);
    return bytes;
}

}  // namespace quorvanta::test
