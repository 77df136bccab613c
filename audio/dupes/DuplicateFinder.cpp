/*
 * Drives one duplicate search over the volume indexes: candidates are filtered from each index,
 * bucketed by equal size, quick-hashed in parallel, full-hashed where the quick digest did not
 * cover every byte, and turned into identical groups, with same-song groups optionally appended
 * before the final ordering. Each hash stage flattens its input groups into one list for
 * `parallelMap` and then walks the results back group by group through consecutive position ranges
 * [begin, end). The quick-hash stage also fills the NameBook, which both `identicalGroups` and
 * `sameSongGroups` read afterwards, so it must run before them. The cancel flag is checked between
 * stages and inside the worker pool.
 */
#include "audio/dupes/DuplicateFinder.h"

#include "QuorvantaCore/audio_table/AudioTable.h"
#include "audio/dupes/FileHash.h"
#include "platform/dispatch/ParallelPull.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace quorvanta::audio {

namespace {

// Flags that keep an entry out. Hidden files and links stay.
constexpr std::uint8_t kNotCandidate =
    (core::EntryFlags::dir | core::EntryFlags::junk | core::EntryFlags::root | core::EntryFlags::deleted).rawValue;

// Splits the positions [begin, end) by the digest digestAt(position) gives; positions without one
// drop out. Each sub-list keeps position order; sub-lists come in the order of their first
// position, and only those of two or more positions are kept.
template <class DigestAt>
std::vector<std::vector<std::size_t>> splitByDigest(std::size_t begin, std::size_t end, const DigestAt& digestAt) {
    // `slot` maps a digest to its list's index, so lists come in order of first appearance.
    // Digests A, B, A at positions 3, 4, 5 give [[3, 5], [4]], and after the erase only [[3, 5]]
    // remains.
    std::unordered_map<Digest128, std::size_t> slot;
    std::vector<std::vector<std::size_t>> lists;
    for (std::size_t pos = begin; pos < end; ++pos) {
        const std::optional<Digest128> digest = digestAt(pos);
        if (!digest) continue;
        // `fresh` is true only for a digest not seen before, and that opens a new list at index
        // lists.size().
        const auto [it, fresh] = slot.try_emplace(*digest, lists.size());
        if (fresh) lists.emplace_back();
        lists[it->second].push_back(pos);
    }
    std::erase_if(lists, [](const auto& list) { return list.size() < 2; });
    return lists;
}

// Where a name sits: its folder (device and inode) and its last component. Two paths with equal
// places are one name met twice, through overlapping roots or a bind mount, not two links.
struct NamePlace {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::string leaf;

    friend bool operator==(const NamePlace&, const NamePlace&) = default;
};

// The parent folder is stat'ed rather than the file, so two spellings that reach one folder
// compare equal. "/a/b.mp3" gives folder "/a" and leaf "b.mp3", and "/x.mp3" gives folder "/". A
// path without a slash, or a failed stat, gives nullopt, and that name is then matched by its
// string alone.
std::optional<NamePlace> placeOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) return std::nullopt;
    return NamePlace{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                     path.substr(slash + 1)};
}

}  // namespace

DuplicateFinder::DuplicateFinder(std::vector<std::shared_ptr<core::VolumeIndex>> volumes, Options options)
    : volumes_(std::move(volumes)), options_(std::move(options)) {}

void DuplicateFinder::cancel() { cancelled_.cancel(); }

bool DuplicateFinder::isCancelled() const { return cancelled_.isCancelled(); }

std::string DuplicateFinder::path(const Cand& c) const {
    return volumes_[static_cast<std::size_t>(c.vol)]->path(static_cast<std::uint32_t>(c.entry));
}

std::vector<DupGroup> DuplicateFinder::run(const ProgressFn& progress) {
    // Wraps `notify`, so the stages may call `report` even when the caller passed an empty
    // callback.
    const ProgressFn report = [&](const Progress& p) { notify(progress, p); };
    const CandList all = candidates();
    const std::vector<CandList> buckets = sizeStage(all, report);
    // Without either hash stage nothing can be proven identical, so neither is worth its reads.
    if (isCancelled() || !enabled(DupStage::quickHash) || !enabled(DupStage::fullHash)) return {};
    NameBook names;
    const std::vector<QuickGroup> quickGroups = quickHashStage(buckets, names, report);
    if (isCancelled()) return {};
    const std::vector<CandList> settled = fullHashStage(quickGroups, report);
    // Identical groups get ids 1 to n in settled order.
    std::vector<DupGroup> groups = identicalGroups(settled, names);
    if (!isCancelled() && enabled(DupStage::sameSong)) {
        std::vector<DupGroup> songs = sameSongGroups(all, settled, report, names);
        if (enabled(DupStage::fingerprint)) songs = confirmWithFingerprints(std::move(songs), report);
        // Same-song groups arrive with id 0 and are numbered on from the identical ones. With
        // three identical groups they get 4, 5 and so on, so the id tie-break in `finalOrder` puts
        // identical groups first among equal surplus.
        std::int64_t id = static_cast<std::int64_t>(groups.size());
        for (DupGroup& group : songs) {
            group.id = ++id;
            groups.push_back(std::move(group));
        }
    }
    finalOrder(groups);
    return groups;
}

DuplicateFinder::CandList DuplicateFinder::candidates() const {
    // The set drops repeated extensions and sorts them before they are looked up.
    const std::set<std::string> unique(options_.extensions.begin(), options_.extensions.end());
    const std::vector<std::string> extensions(unique.begin(), unique.end());
    CandList out;
    std::vector<bool> mask;
    for (std::size_t v = 0; v < volumes_.size(); ++v) {
        const core::VolumeIndex& volume = *volumes_[v];
        const std::uint32_t count = volume.count();
        if (count == 0) continue;
        // 65536 slots cover every uint16 extension id. The mask is rebuilt for each volume because
        // `extIDs` is asked per volume.
        mask.assign(65536, false);
        for (const std::uint16_t id : volume.extIDs(extensions)) mask[id] = true;
        for (std::uint32_t i = 0; i < count; ++i) {
            if ((volume.flags(i).rawValue & kNotCandidate) != 0 || !mask[volume.extID(i)]) continue;
            const std::uint64_t size = volume.size(i);
            // `v` is the volume's position in volumes_, which is what `path` and `member` index by
            // later.
            if (size >= options_.minSize) out.push_back({static_cast<std::int64_t>(v), i, size});
        }
    }
    return out;
}

std::vector<DuplicateFinder::CandList> DuplicateFinder::sizeStage(const CandList& candidates,
                                                                  const ProgressFn& progress) const {
    // Sorting by size (stably, so candidate order holds inside a bucket) finds the buckets
    // without a table entry or a list per distinct size; the buckets come smallest size first.
    CandList sorted = candidates;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Cand& x, const Cand& y) { return x.size < y.size; });
    std::vector<CandList> buckets;
    for (auto begin = sorted.begin(); begin != sorted.end();) {
        // Each bucket is a maximal run of equal size. Sizes 5, 5, 7, 9, 9, 9 give buckets [5, 5]
        // and [9, 9, 9]; the lone 7 has nothing to match and drops.
        const auto end = std::find_if(begin, sorted.end(), [&](const Cand& c) { return c.size != begin->size; });
        if (end - begin > 1) buckets.emplace_back(begin, end);
        begin = end;
    }
    const auto n = static_cast<std::int64_t>(candidates.size());
    // The size stage is not parallel, so it reports done == total once.
    progress({DupStage::size, n, n, static_cast<std::int64_t>(buckets.size())});
    return buckets;
}

std::vector<DuplicateFinder::QuickGroup> DuplicateFinder::quickHashStage(const std::vector<CandList>& buckets,
                                                                         NameBook& names,
                                                                         const ProgressFn& progress) const {
    CandList flat;
    // Bucket i occupies the next bucket.size() positions of `flat`, and the loop below recovers
    // them in the same order.
    for (const CandList& bucket : buckets) flat.insert(flat.end(), bucket.begin(), bucket.end());
    const auto t = static_cast<std::int64_t>(flat.size());
    const auto b = static_cast<std::int64_t>(buckets.size());
    // A slot stays empty when the file could not be opened, read or sized as recorded, or when it
    // was never started after a cancel; such positions drop out in splitByDigest.
    const auto results = parallelMap<Cand, QuickHash>(
        flat,
        [&](std::int64_t done) {
            progress({DupStage::quickHash, done, t, b});
        },
        [&](const Cand& c) { return FileHash::quick(path(c), c.size); });

    std::vector<QuickGroup> groups;
    std::size_t begin = 0;
    for (const CandList& bucket : buckets) {
        const std::size_t end = begin + bucket.size();
        // Digests are compared only inside one size bucket, so files of different sizes are never
        // grouped together.
        const auto lists = splitByDigest(begin, end, [&](std::size_t pos) -> std::optional<Digest128> {
            if (!results[pos]) return std::nullopt;
            return results[pos]->digest;
        });
        for (const auto& list : lists) {
            // Paths naming one file (hardlinks, overlapping roots) make one member: the first
            // stands for the file, and the file's names are booked.
            std::vector<FileIdentity> files;
            std::vector<std::vector<std::size_t>> namings;  // each file's positions
            for (const std::size_t pos : list) {
                // Dereferencing is sound here: splitByDigest kept only positions whose result
                // holds a value.
                const FileIdentity identity = results[pos]->identity;
                const auto known = std::find(files.begin(), files.end(), identity);
                if (known != files.end()) {
                    namings[static_cast<std::size_t>(known - files.begin())].push_back(pos);
                } else {
                    files.push_back(identity);
                    namings.push_back({pos});
                }
            }
            // Names are booked before the check below, so a hardlink pair with no other duplicate
            // is still booked; the same-song stage relies on that to treat its paths as one unit.
            for (const auto& positions : namings) bookNames(flat, positions, results[positions.front()]->links, names);
            // All paths named one file, so there is no second file to be a duplicate of.
            if (files.size() < 2) continue;
            QuickGroup group;
            for (const auto& positions : namings) group.members.push_back(flat[positions.front()]);
            group.whole = results[list.front()]->whole;  // equal sizes: all whole or none
            groups.push_back(std::move(group));
        }
        begin = end;
    }
    progress({DupStage::quickHash, t, t, static_cast<std::int64_t>(groups.size())});
    return groups;
}

std::vector<DuplicateFinder::CandList> DuplicateFinder::fullHashStage(const std::vector<QuickGroup>& quickGroups,
                                                                      const ProgressFn& progress) const {
    std::vector<CandList> settled;
    // Pointers into `quickGroups`; the caller's vector outlives this call.
    std::vector<const QuickGroup*> open;
    CandList flat;
    for (const QuickGroup& group : quickGroups) {
        // A whole-file quick digest already proved identity, so these members are settled without
        // a second read.
        if (group.whole) {
            settled.push_back(group.members);
        } else {
            open.push_back(&group);
            flat.insert(flat.end(), group.members.begin(), group.members.end());
        }
    }
    const auto k = static_cast<std::int64_t>(flat.size());
    const auto s = static_cast<std::int64_t>(settled.size());
    // Passed into each full hash, so a long read can stop between blocks rather than only between
    // files.
    const std::function<bool()> cancelled = [this] { return isCancelled(); };
    const auto results = parallelMap<Cand, Digest128>(
        flat,
        [&](std::int64_t done) {
            progress({DupStage::fullHash, done, k, s});
        },
        [&](const Cand& c) { return FileHash::full(path(c), c.size, cancelled); });

    std::size_t begin = 0;
    for (const QuickGroup* group : open) {
        const std::size_t end = begin + group->members.size();
        // Splitting happens inside each quick group. Members whose full hash failed or was
        // cancelled drop out, and a group whose members all differ produces nothing.
        for (const auto& list : splitByDigest(begin, end, [&](std::size_t pos) { return results[pos]; })) {
            CandList members;
            for (const std::size_t pos : list) members.push_back(flat[pos]);
            settled.push_back(std::move(members));
        }
        begin = end;
    }
    progress({DupStage::fullHash, k, k, static_cast<std::int64_t>(settled.size())});
    return settled;
}

void DuplicateFinder::bookNames(const CandList& flat, const std::vector<std::size_t>& positions, std::uint64_t links,
                                NameBook& names) const {
    // A file met under one path with one link has no other names to record.
    if (positions.size() < 2 && links < 2) return;
    const auto file = std::make_shared<FileNames>();
    file->links = links;
    std::vector<std::optional<NamePlace>> places;  // of file->names; looked up only for a file met twice
    for (const std::size_t pos : positions) {
        const Cand& c = flat[pos];
        std::string name = path(c);
        // Places cost a stat, so they are looked up only when the file was met under several
        // paths.
        std::optional<NamePlace> place = positions.size() > 1 ? placeOf(name) : std::nullopt;
        std::size_t own = 0;
        while (own < file->names.size() && file->names[own] != name && !(place && places[own] == place)) ++own;
        if (own == file->names.size()) {
            file->names.push_back(std::move(name));
            places.push_back(std::move(place));
        }
        // Every candidate path shares the one FileNames and records which of its names is its own.
        names[{c.vol, c.entry}] = {file, own};
    }
}

DupMember DuplicateFinder::member(const Cand& c, const std::shared_ptr<core::AudioTable>& audio,
                                  const NameBook& names) const {
    const core::VolumeIndex& volume = *volumes_[static_cast<std::size_t>(c.vol)];
    const auto entry = static_cast<std::uint32_t>(c.entry);
    DupMember m{
        c.vol, c.entry, volume.path(entry), c.size, volume.mtime(entry), audio ? audio->meta(c.entry) : std::nullopt};
    if (const auto found = names.find({c.vol, c.entry}); found != names.end()) {
        const FileNames& file = *found->second.file;
        m.links = file.links;
        for (std::size_t i = 0; i < file.names.size(); ++i)
            if (i != found->second.name) m.otherNames.push_back(file.names[i]);
    }
    return m;
}

std::vector<DupGroup> DuplicateFinder::identicalGroups(const std::vector<CandList>& settled,
                                                       const NameBook& names) const {
    std::vector<std::shared_ptr<core::AudioTable>> tables;
    // One table per volume, fetched once. Entries may be null, and `member` handles that.
    for (const auto& volume : volumes_) tables.push_back(volume->audio());
    std::vector<DupGroup> groups;
    for (std::size_t i = 0; i < settled.size(); ++i) {
        DupGroup group;
        group.id = static_cast<std::int64_t>(i) + 1;
        group.kind = DupKind::identical;
        for (const Cand& c : settled[i])
            group.members.push_back(member(c, tables[static_cast<std::size_t>(c.vol)], names));
        group.keep = best(group.members);
        groups.push_back(std::move(group));
    }
    return groups;
}

void DuplicateFinder::finalOrder(std::vector<DupGroup>& groups) {
    // Most surplus bytes first. The stable sort with an id tie-break makes the order
    // deterministic.
    std::stable_sort(groups.begin(), groups.end(), [](const DupGroup& x, const DupGroup& y) {
        const std::uint64_t sx = x.surplusBytes();
        const std::uint64_t sy = y.surplusBytes();
        if (sx != sy) return sx > sy;
        return x.id < y.id;
    });
}

void DuplicateFinder::pull(std::size_t count, const std::function<void(std::int64_t)>& tick,
                           const std::function<void(std::size_t)>& work) const {
    std::mutex mutex;
    std::size_t done = 0;  // mutex
    // A `threads` value of zero or less still runs one worker.
    const auto workers = static_cast<std::size_t>(std::max<std::int64_t>(options_.threads, 1));
    // Workers take one index at a time and stop taking new ones once `cancelled_` is set, so later
    // slots stay untouched.
    platform::parallelPull(count, workers, 1, cancelled_, [&](std::size_t i) {
        work(i);
        // The lock serializes the counter and the tick, so `tick` runs on a worker thread while
        // the lock is held. With count 130, ticks come at 64, 128 and 130.
        std::lock_guard guard(mutex);
        ++done;
        if ((done == count || done % 64 == 0) && tick) tick(static_cast<std::int64_t>(done));
    });
}

}  // namespace quorvanta::audio
