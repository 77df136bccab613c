// GlobalOrder: every entry of every volume's name permutation, merged once into one name order
// across all volumes and kept as row keys (position in `storeIDs` << 32 | entry index). A
// name-ordered search over exactly these volumes marks its hits and walks the rows
// (`mergeGlobal`) instead of comparing names. Entries appended after the build (index at or past
// the volume's `ks`) are outside the order.
//
// An order is created by `build` (rows in memory) or read from "global.ord" (`load`, rows in a
// read-only private mapping of the file under a read lease, populated whole, or read where no lease
// or not every page can be had; GlobalOrderFormat.h) and never changes afterwards, but
// for a mark that asks for its rebuild. It is shared through std::shared_ptr; a replaced order
// stays readable, its mapping included, for as long as a search still holds it.
//
// Threads: `build` and `persisted` belong off the main thread (they sort and write); everything
// else only reads (but for the atomic `markIncomplete`) and is safe from any thread. `build` asks
// each index for its name permutation, building one where none is usable.
//
// Errors: none are thrown. A file that cannot be read or fails a check gives no order; a failed
// save leaves the order in memory and says why.
#pragma once

#include "QuorvantaApp/model/search/CrossVolumeMerge.h"
#include "QuorvantaApp/model/search/RowKey.h"
#include "platform/fs/LeasedFile.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

namespace quorvanta::app {

class GlobalOrder : public std::enable_shared_from_this<GlobalOrder> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    // A whole file mapped read-only under `lease` (none where the bytes were read instead);
    // released when the order holding it goes.
    struct Mapping {
        const unsigned char* base = nullptr;
        std::size_t bytes = 0;
        std::shared_ptr<platform::LeasedFile> lease;
    };

    GlobalOrder(Passkey, std::vector<std::uint64_t> storeIDs, std::vector<std::uint64_t> ks, std::vector<RowKey> array);
    GlobalOrder(Passkey, std::vector<std::uint64_t> storeIDs, std::vector<std::uint64_t> ks, Mapping data);
    GlobalOrder(const GlobalOrder&) = delete;
    GlobalOrder& operator=(const GlobalOrder&) = delete;
    ~GlobalOrder();

    // The order of the indexes' name permutations (taken with the counts they cover), merged by
    // `VolumeIndex::less` with ties to the lower position: folded name, then position, then
    // entry index. Rows in memory.
    static std::shared_ptr<const GlobalOrder> build(IndexList indexes);

    // This order for the volumes once the index with store id `from` was compacted into the one
    // with store id `to` through `remap` (core::VolumeIndex::Compacted): that volume's rows
    // renumbered and those of entries left out dropped, its covered count that of the covered
    // entries kept; the other volumes' rows as they were. Rows in memory. Null when no volume of
    // the order has store id `from`, or when `remap` does not reach its covered count.
    std::shared_ptr<const GlobalOrder> remapped(std::uint64_t from, std::uint64_t to,
                                                std::span<const std::uint32_t> remap) const;

    // A file-backed copy after writing the order to the data directory's "global.ord" (or to
    // `path`) atomically with owner-only permissions; this order itself when it is file-backed
    // already, has a volume count `load` refuses (none, or more than 63: nothing is written
    // then), or when the write or the mapping of the written file fails. `failure` tells why the
    // write failed (clear when the file was written, or nothing was to be written).
    std::shared_ptr<const GlobalOrder> persisted() const;
    std::shared_ptr<const GlobalOrder> persisted(const std::filesystem::path& path) const;
    std::shared_ptr<const GlobalOrder> persisted(const std::filesystem::path& path, std::error_code& failure) const;

    // The order saved in the data directory's "global.ord" (or at `path`), or none when the file
    // is missing, unreadable or fails a check of GlobalOrderFormat.h. Whether it serves the
    // current volumes is for `matches` to say.
    static std::shared_ptr<const GlobalOrder> load();
    static std::shared_ptr<const GlobalOrder> load(const std::filesystem::path& path);

    // The data directory's "global.ord"; empty when there is no data directory.
    static std::filesystem::path defaultPath();

    // True when there is one index per stored volume, each with the stored store id and at least
    // the stored covered count of entries. Stops at the first difference.
    bool matches(IndexList indexes) const;
    // The entries of the indexes past their covered counts: for the indexes the order matches,
    // those outside it. An index below its covered count adds 0, one past the stored volumes all.
    std::uint64_t tail(IndexList indexes) const;

    // Calls `body` once with the rows, from memory or from the mapped file; gives its result.
    template <class Body>
    decltype(auto) withRows(Body&& body) const {
        return std::forward<Body>(body)(rows());
    }

    const std::vector<std::uint64_t>& storeIDs() const { return storeIDs_; }
    const std::vector<std::uint64_t>& ks() const { return ks_; }
    // Whether the rows are those of the file on disk: read from it, and not taken from under the
    // mapping by another program since (takenFromUnder), which `persisted` then writes again.
    bool isFileBacked() const { return data_.base != nullptr && !takenFromUnder(); }
    // Whether another program wrote or shortened the file while its rows were mapped: the rows are
    // the ones read, kept in memory of the order's own (platform/fs/LeasedFile.h).
    bool takenFromUnder() const { return data_.lease && data_.lease->broken(); }

    // Set by a walk that found a hit below its covered count missing from the rows, which only a
    // damaged file gives (cut short by whole rows, a row overwritten with a root entry, or a change
    // in place after the load): the order is then rebuilt. The one state that changes after
    // creation; any thread.
    void markIncomplete() const { incomplete_.store(true, std::memory_order_relaxed); }
    bool isIncomplete() const { return incomplete_.load(std::memory_order_relaxed); }

private:
    std::span<const RowKey> rows() const;

    const std::vector<std::uint64_t> storeIDs_;
    const std::vector<std::uint64_t> ks_;  // per volume, entries below this are in the rows
    const std::vector<RowKey> array_;      // the rows, when in memory
    const Mapping data_;                   // the whole file, when file-backed; rows from kRowsOffset
    mutable std::atomic<bool> incomplete_{false};
};

}  // namespace quorvanta::app
