/*
 * Builds the volume states that the cell tests read. An online state starts as an empty,
 * unpersisted index scoped to the drive's root, then is filled from entries or by one scan. An
 * offline state wraps the given index, with snapshot info that holds only the root. All of them
 * share one context that has an empty mount table, no volume UUID and a single fake clock.
 */
#include "tests/QuorvantaApp/ResultsTable/CellFixtures.h"

#include "QuorvantaApp/ResultsTable/ResultsModel.h"
#include "QuorvantaCore/index/VolumeIndex.h"
#include "platform/time/Clock.h"

#include <gtest/gtest.h>

namespace quorvanta::app::test {
namespace {

VolumeContext context() {
    // Static, so the clock outlives every state whose context keeps its address.
    static platform::FakeClock clock;
    VolumeContext c;
    c.mounts = [] { return VolumeContext::MountTable{}; };
    c.volumeUUID = [](const platform::MountEntry&) { return std::optional<std::string>{}; };
    c.clock = &clock;
    return c;
}

std::shared_ptr<VolumeState> emptyOnline(const Drive& drive) {
    VolumeState::Online online;
    online.name = drive.name;
    online.root = drive.root;
    online.isInternal = drive.isInternal;
    online.displayPrefix = drive.displayPrefix;
    online.scopes = {drive.root};
    online.persist = false;
    return VolumeState::create(online, context());
}

}  // namespace

std::shared_ptr<VolumeState> onlineVolume(const Drive& drive, const std::vector<core::test::IndexEntry>& entries) {
    auto volume = emptyOnline(drive);
    core::test::appendEntries(*volume->index(), entries);
    return volume;
}

std::shared_ptr<VolumeState> scannedVolume(const Drive& drive) {
    auto volume = emptyOnline(drive);
    volume->index()->scan({drive.root}, 1, 0);
    return volume;
}

std::shared_ptr<VolumeState> offlineVolume(const std::string& name, const std::string& root,
                                           std::shared_ptr<core::VolumeIndex> index) {
    core::SnapshotInfo info;
    info.root = root;
    return VolumeState::create(VolumeState::Offline{name, root, "/nowhere/catalog.idx", std::move(index), info},
                               context());
}

std::uint32_t entryNamed(const core::VolumeIndex& index, std::string_view name) {
    for (std::uint32_t i = 0; i < index.count(); ++i)
        if (index.name(i) == name) return i;
    // Non-fatal: the test goes on with entry 0, the root.
    ADD_FAILURE() << "no entry named " << name;
    return 0;
}

double charactersWide(std::string_view text) {
    double n = 0;
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so a two-byte Ü counts
    // 1, and so does a stray 0xFF.
    for (const unsigned char b : text) n += (b & 0xC0) != 0x80;
    return n;
}

// The id must name a known column, since the optional is dereferenced without a check.
int columnOf(std::string_view id) { return *ResultsModel::column(id); }

}  // namespace quorvanta::app::test
