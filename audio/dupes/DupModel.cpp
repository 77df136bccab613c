/*
 * Implements the model's conversions and its byte arithmetic: raw values to and from stages and
 * kinds, the stage titles, and the chain from namesOutside through freedBytes to
 * DupGroup::surplusBytes.
 */
#include "audio/dupes/DupModel.h"

#include "QuorvantaCore/lang/Tr.h"

namespace quorvanta::audio {

std::optional<DupStage> dupStageFromRawValue(std::int64_t raw) {
    // The check relies on stages numbered 1 to 5 without gaps, so 0 or 6 give none.
    if (raw < rawValue(DupStage::size) || raw > rawValue(DupStage::fingerprint)) return std::nullopt;
    return static_cast<DupStage>(raw);
}

std::string title(DupStage stage) {
    switch (stage) {
        case DupStage::size:
            return core::tr("Same size");
        case DupStage::quickHash:
            return core::tr("Hash of start + end (64 KB)");
        case DupStage::fullHash:
            return core::tr("Full hash (BLAKE3)");
        case DupStage::sameSong:
            return core::tr("Same song, different format");
        case DupStage::fingerprint:
            return core::tr("Acoustic fingerprint (fpcalc)");
    }
    return {};
}

// Any kind other than identical gives "sameSong".
std::string_view rawValue(DupKind kind) { return kind == DupKind::identical ? "identical" : "sameSong"; }

std::optional<DupKind> dupKindFromRawValue(std::string_view text) {
    if (text == "identical") return DupKind::identical;
    if (text == "sameSong") return DupKind::sameSong;
    return std::nullopt;
}

std::string DupMember::id() const { return std::to_string(vol) + ":" + std::to_string(entry); }

std::uint64_t DupMember::namesOutside() const {
    // `seen` counts `path` plus `otherNames`: with links 3 and one other name, seen is 2 and one
    // name lies outside. When links is below seen, the result is 0 instead of wrapping.
    const std::uint64_t seen = 1 + otherNames.size();
    return links > seen ? links - seen : 0;
}

std::uint64_t DupMember::freedBytes() const { return namesOutside() == 0 ? size : 0; }

std::uint64_t DupGroup::surplusBytes() const {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        // Only the keeper's index is skipped, so with `keep` out of range every member counts.
        if (static_cast<std::int64_t>(i) != keep) sum += members[i].freedBytes();
    }
    return sum;
}

}  // namespace quorvanta::audio
