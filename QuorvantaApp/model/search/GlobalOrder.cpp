#include "QuorvantaApp/model/search/GlobalOrder.h"

#include "QuorvantaApp/model/search/GlobalOrderFormat.h"
#include "QuorvantaCore/index/CatalogFiles.h"
#include "QuorvantaCore/index/VolumeID.h"
#include "QuorvantaCore/index/VolumeIndex.h"
#include "platform/fs/FilePages.h"
#include "platform/fs/LeasedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace quorvanta::app {
namespace {

namespace file = global_order_file;

void unmap(const GlobalOrder::Mapping& m) { platform::releasePages(m.lease.get(), m.base, m.bytes); }

// The whole regular file at `path`, mapped read-only and private with its pages populated under a
// read lease, or read into memory of its own where no lease can be had or the file system cannot
// give every page (platform/fs/FilePages.h); none (a null base) when it is missing, not a regular
// file, shorter than the header or can be neither mapped nor read.
GlobalOrder::Mapping mapFile(const std::filesystem::path& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st {};
    GlobalOrder::Mapping m;
    // Taken before the size is read, so that the bytes mapped are those of one version of the file.
    std::shared_ptr<platform::LeasedFile> lease = platform::LeasedFile::take(fd, nullptr);
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= static_cast<off_t>(file::kRowsOffset)) {
        const auto bytes = static_cast<std::size_t>(st.st_size);
        if (const void* base = platform::mapLeasedOrRead(fd, lease.get(), 0, bytes))
            m = {static_cast<const unsigned char*>(base), bytes, std::move(lease)};
    }
    close(fd);
    return m;
}

// True when every row names a stored volume and an entry below that volume's covered count, and
// no (volume, entry) twice: one pass with a bitmap of the covered entries per volume. A row that
// repeats another stands where a row of the order should be, so a search through the file would
// lose that row's hit. The bitmaps are zeroed by calloc, whose large blocks are fresh mappings:
// only the words the rows reach are touched, and a header whose counts cannot be allocated is
// refused like any other damage.
bool rowsNameEachCoveredEntryOnce(std::span<const RowKey> rows, const std::vector<std::uint64_t>& ks) {
    if (rows.empty()) return true;
    std::vector<std::unique_ptr<std::uint64_t[], decltype(&std::free)>> seen;
    seen.reserve(ks.size());
    for (const std::uint64_t k : ks) {
        auto* words = static_cast<std::uint64_t*>(std::calloc(k / 64 + 1, sizeof(std::uint64_t)));
        if (!words) return false;
        seen.emplace_back(words, &std::free);
    }
    for (const RowKey row : rows) {
        const std::uint32_t v = rowPosition(row);
        const std::uint32_t e = rowEntry(row);
        if (v >= ks.size() || e >= ks[v]) return false;
        std::uint64_t& word = seen[v][e / 64];
        const std::uint64_t bit = std::uint64_t(1) << (e % 64);
        if (word & bit) return false;
        word |= bit;
    }
    return true;
}

// The file image of an order: header, zero padding, rows.
std::string fileImage(const std::vector<std::uint64_t>& storeIDs, const std::vector<std::uint64_t>& ks,
                      std::span<const RowKey> rows) {
    std::string image(file::kRowsOffset + rows.size() * file::kRowBytes, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(image.data());
    std::memcpy(bytes + file::kMagicOffset, file::kMagic, sizeof file::kMagic);
    file::putLE64(bytes + file::kVolumeCountOffset, storeIDs.size());
    for (std::size_t i = 0; i < storeIDs.size(); ++i) {
        file::putLE64(bytes + file::storeIDOffset(i), storeIDs[i]);
        file::putLE64(bytes + file::coveredOffset(i), ks[i]);
    }
    if (!rows.empty()) std::memcpy(bytes + file::kRowsOffset, rows.data(), rows.size_bytes());
    return image;
}

}  // namespace

GlobalOrder::GlobalOrder(Passkey, std::vector<std::uint64_t> storeIDs, std::vector<std::uint64_t> ks,
                         std::vector<RowKey> array)
    : storeIDs_(std::move(storeIDs)), ks_(std::move(ks)), array_(std::move(array)) {}

GlobalOrder::GlobalOrder(Passkey, std::vector<std::uint64_t> storeIDs, std::vector<std::uint64_t> ks, Mapping data)
    : storeIDs_(std::move(storeIDs)), ks_(std::move(ks)), data_(data) {}

GlobalOrder::~GlobalOrder() { unmap(data_); }

std::shared_ptr<const GlobalOrder> GlobalOrder::build(IndexList indexes) {
    std::vector<core::PermRef> perms;  // keeps the permutations alive while they are merged
    std::vector<std::span<const std::uint32_t>> lists;
    std::vector<std::uint64_t> storeIDs;
    std::vector<std::uint64_t> ks;
    std::size_t total = 0;
    for (const std::shared_ptr<core::VolumeIndex>& index : indexes) {
        auto [perm, covered] = index->permutationAndCount(core::SortKey::name);
        lists.emplace_back(perm->base(), perm->count());
        total += perm->count();
        perms.push_back(std::move(perm));
        storeIDs.push_back(index->storeID());
        ks.push_back(covered);
    }
    std::vector<RowKey> rows;
    rows.reserve(total);
    mergeOrdered(rows, lists, indexes, core::SortKey::name, false);
    return std::make_shared<const GlobalOrder>(Passkey{}, std::move(storeIDs), std::move(ks), std::move(rows));
}

std::shared_ptr<const GlobalOrder> GlobalOrder::remapped(std::uint64_t from, std::uint64_t to,
                                                         std::span<const std::uint32_t> remap) const {
    const auto at = std::find(storeIDs_.begin(), storeIDs_.end(), from);
    if (at == storeIDs_.end()) return nullptr;
    const auto position = static_cast<std::uint32_t>(at - storeIDs_.begin());
    const std::uint64_t covered = ks_[position];
    if (covered > remap.size()) return nullptr;
    std::vector<std::uint64_t> storeIDs = storeIDs_;
    std::vector<std::uint64_t> ks = ks_;
    storeIDs[position] = to;
    ks[position] = 0;
    for (std::uint64_t i = covered; i > 0; --i)
        if (remap[i - 1] != FIDX_NONE) {
            ks[position] = std::uint64_t(remap[i - 1]) + 1;
            break;
        }
    const std::span<const RowKey> old = rows();
    std::vector<RowKey> kept;
    kept.reserve(old.size());
    for (const RowKey row : old) {
        if (rowPosition(row) != position) {
            kept.push_back(row);
        } else if (rowEntry(row) < covered && remap[rowEntry(row)] != FIDX_NONE) {
            kept.push_back(rowKey(position, remap[rowEntry(row)]));
        }
    }
    return std::make_shared<const GlobalOrder>(Passkey{}, std::move(storeIDs), std::move(ks), std::move(kept));
}

std::shared_ptr<const GlobalOrder> GlobalOrder::persisted() const {
    const std::filesystem::path path = defaultPath();
    if (path.empty()) return shared_from_this();
    return persisted(path);
}

std::shared_ptr<const GlobalOrder> GlobalOrder::persisted(const std::filesystem::path& path) const {
    std::error_code ignored;
    return persisted(path, ignored);
}

std::shared_ptr<const GlobalOrder> GlobalOrder::persisted(const std::filesystem::path& path,
                                                          std::error_code& failure) const {
    failure.clear();
    // A file the reader would refuse is not written: it would only be replaced at every start.
    if (isFileBacked() || storeIDs_.size() < file::kMinReadVolumes || storeIDs_.size() > file::kMaxReadVolumes)
        return shared_from_this();
    const std::string image = fileImage(storeIDs_, ks_, rows());
    if (!core::writeCache(image, path.string(), failure)) return shared_from_this();
    const Mapping mapped = mapFile(path);
    // Another writer may have replaced the file in between: only our own bytes are taken.
    if (!mapped.base || mapped.bytes != image.size() ||
        std::memcmp(mapped.base, image.data(), file::kRowsOffset) != 0) {
        unmap(mapped);
        return shared_from_this();
    }
    return std::make_shared<const GlobalOrder>(Passkey{}, storeIDs_, ks_, mapped);
}

std::shared_ptr<const GlobalOrder> GlobalOrder::load() {
    const std::filesystem::path path = defaultPath();
    if (path.empty()) return nullptr;
    return load(path);
}

std::shared_ptr<const GlobalOrder> GlobalOrder::load(const std::filesystem::path& path) {
    const Mapping m = mapFile(path);
    if (!m.base) return nullptr;
    const auto refuse = [&m] {
        unmap(m);
        return nullptr;
    };
    if (m.bytes % file::kRowBytes != 0 || std::memcmp(m.base + file::kMagicOffset, file::kMagic, 8) != 0)
        return refuse();
    const std::uint64_t n = file::getLE64(m.base + file::kVolumeCountOffset);
    if (n < file::kMinReadVolumes || n > file::kMaxReadVolumes) return refuse();
    std::vector<std::uint64_t> storeIDs(n);
    std::vector<std::uint64_t> ks(n);
    std::uint64_t covered = 0;  // at most 63 x 2^32: no overflow
    for (std::size_t i = 0; i < n; ++i) {
        storeIDs[i] = file::getLE64(m.base + file::storeIDOffset(i));
        ks[i] = file::getLE64(m.base + file::coveredOffset(i));
        if (ks[i] > file::kMaxCovered) return refuse();
        covered += ks[i];
    }
    const std::span<const RowKey> rows(reinterpret_cast<const RowKey*>(m.base + file::kRowsOffset),
                                       (m.bytes - file::kRowsOffset) / file::kRowBytes);
    if (rows.size() > covered || !rowsNameEachCoveredEntryOnce(rows, ks)) return refuse();
    return std::make_shared<const GlobalOrder>(Passkey{}, std::move(storeIDs), std::move(ks), m);
}

std::filesystem::path GlobalOrder::defaultPath() {
    const std::filesystem::path dir = core::VolumeID::directory();
    if (dir.empty()) return {};
    return dir / file::kFileName;
}

bool GlobalOrder::matches(IndexList indexes) const {
    if (indexes.size() != storeIDs_.size()) return false;
    for (std::size_t i = 0; i < indexes.size(); ++i)
        if (indexes[i]->storeID() != storeIDs_[i] || indexes[i]->count() < ks_[i]) return false;
    return true;
}

std::uint64_t GlobalOrder::tail(IndexList indexes) const {
    std::uint64_t uncovered = 0;
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        const std::uint64_t count = indexes[i]->count();
        const std::uint64_t covered = i < ks_.size() ? ks_[i] : 0;
        if (count > covered) uncovered += count - covered;
    }
    return uncovered;
}

std::span<const RowKey> GlobalOrder::rows() const {
    if (!data_.base) return array_;
    return {reinterpret_cast<const RowKey*>(data_.base + file::kRowsOffset),
            (data_.bytes - file::kRowsOffset) / file::kRowBytes};
}

}  // namespace quorvanta::app
