// Saving an index as a snapshot file and loading one back (layout in SnapshotFormat.h).
//
// A save writes everything under the engine mutex, then maps sections 0-8 of the new file over
// the live arrays, copy-on-write, so their unchanged pages are backed by the file. A load checks
// the header, maps the same sections over a new handle's arrays and checks the entries (name
// offsets, name ends, parent links, extension ids) before anything reads them: the file may come
// from anywhere (the tool's snapshot commands take any path). Junk flags that the junk rule has
// gained since the file was written are added as it is loaded (flagDriveTrash).
//
// No page of a mapped section is left for a file system held in memory to give at first touch,
// which it can refuse only with SIGBUS (a hole on a full tmpfs, platform/fs/FilePages.h): there
// every mapping is populated before anything reads it, what cannot be populated is read into
// memory instead, and a save writes every byte of its file, zeros included, so that it has no
// holes of its own.
//
// Against another program that shortens or rewrites the file in place, every mapped section is
// mapped under a read lease (platform/fs/LeasedFile.h): before that program's write goes ahead the
// sections become memory of the engine's own with the bytes they had, swapped in under the engine
// mutex while no commit fills, and fidx_file_changes counts it. Where no lease can be had, the
// sections are read into the arrays instead.
#include "QuorvantaCore/index_engine/CacheFiles.h"
#include "QuorvantaCore/index_engine/EngineInternal.h"
#include "QuorvantaCore/index_engine/ScanRules.h"
#include "platform/dispatch/ParallelSlices.h"
#include "platform/fs/FilePages.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace quorvanta::index_engine {
namespace {

using namespace snapshot;

uint64_t roundUpSection(uint64_t len) { return (len + kAlign - 1) / kAlign * kAlign; }

// The exact length of every section for the header's counts.
void expectedLengths(const SnapshotHeader& hdr, uint64_t out[kSectionCount]) {
    const uint64_t count = hdr.entry_count;
    const uint64_t perEntry[kMappedSections] = {0, 0, 4, 4, 8, 4, 4, 1, 2};
    for (uint32_t s = 0; s < kMappedSections; ++s) out[s] = perEntry[s] * count;
    out[kSecNames] = out[kSecFolded] = hdr.name_bytes;
    out[kSecNameOff] += 4;
    out[kSecExtTable] = uint64_t(kExtSlotBytes) * hdr.ext_count;
    for (uint32_t key = 0; key < FIDX_SORT_KEYS; ++key) {
        out[kSecPerm0 + key] = 4ull * hdr.block.n[key];
        out[kSecMoved0 + key] = 8ull * hdr.block.moved_n[key];
    }
}

bool permCountsValid(uint32_t n, uint32_t k, uint32_t movedN, uint32_t count) {
    return n <= k && k <= count && movedN <= k / 64 + 1;
}

// Fills offsets and the file size from the section lengths by the placement rule.
void place(SnapshotHeader& hdr) {
    uint64_t offset = kAlign;
    for (SectionEntry& s : hdr.sections) {
        s.offset = offset;
        offset += roundUpSection(s.length);
    }
    hdr.file_size = offset;
    for (uint32_t key = 0; key < FIDX_SORT_KEYS; ++key) {
        hdr.block.perm_off[key] = hdr.sections[kSecPerm0 + key].offset;
        hdr.block.moved_off[key] = hdr.sections[kSecMoved0 + key].offset;
    }
}

bool headerValid(const SnapshotHeader& hdr, uint64_t realSize, uint32_t maxEntries, uint64_t maxNameBytes) {
    if (std::memcmp(hdr.magic, kMagic, 8) != 0 || std::memcmp(hdr.end_magic, kEndMagic, 8) != 0 ||
        hdr.version != kVersion || hdr.header_size != kHeaderSize || hdr.file_size != realSize)
        return false;
    // Name offsets are 32-bit, so no valid store is longer than that whatever the limit says.
    if (hdr.entry_count > maxEntries || hdr.name_bytes > maxNameBytes || hdr.name_bytes > UINT32_MAX ||
        hdr.ext_count < 1 || hdr.ext_count > kExtLimit || hdr.block.deleted > hdr.entry_count)
        return false;
    for (uint32_t key = 0; key < FIDX_SORT_KEYS; ++key)
        if (!permCountsValid(hdr.block.n[key], hdr.block.k[key], hdr.block.moved_n[key], hdr.entry_count)) return false;

    uint64_t lengths[kSectionCount];
    expectedLengths(hdr, lengths);
    SectionEntry used[kSectionCount];
    uint32_t nUsed = 0;
    for (uint32_t s = 0; s < kSectionCount; ++s) {
        const SectionEntry& e = hdr.sections[s];
        // Lengths are below 2^36 here, so the rounding cannot wrap; the offset is compared by
        // subtraction for the same reason.
        const uint64_t room = roundUpSection(e.length);
        if (e.length != lengths[s] || e.offset % kAlign != 0 || e.offset < kAlign || room > realSize ||
            e.offset > realSize - room)
            return false;
        if (e.length > 0) used[nUsed++] = {e.offset, room};
    }
    std::sort(used, used + nUsed, [](const SectionEntry& a, const SectionEntry& b) { return a.offset < b.offset; });
    for (uint32_t i = 1; i < nUsed; ++i)
        if (used[i - 1].offset + used[i - 1].length > used[i].offset) return false;
    return true;
}

// Whether the name of a valid entry is that of a drive Trash folder (ScanRules.h). Most names
// are told apart by their first two bytes.
bool driveTrashEntry(const fidx* h, uint32_t i) {
    const uint8_t* name = h->names + h->name_off[i];
    return name[0] == '.' && name[1] == 'T' && isDriveTrashName(std::string_view(reinterpret_cast<const char*>(name)));
}

// The fewest entries a slice of the load's checks takes.
constexpr std::size_t kCheckSliceEntries = std::size_t(1) << 16;

// One pass over the entries: every name lies inside the stores and ends with a NUL in both,
// parents come before their children (so every chain ends at a root), an entry has no parent
// exactly when it carries the root flag, extension ids name slots of the table, and every table
// slot is NUL-terminated. On the way it notes in `unflaggedTrash` the first drive Trash folder
// without the junk flag (FIDX_NONE when there is none), for flagDriveTrash.
bool entriesValid(const fidx* h, const SnapshotHeader& hdr, uint32_t& unflaggedTrash) {
    const uint32_t count = hdr.entry_count;
    const uint64_t nameBytes = hdr.name_bytes;
    const uint32_t extCount = hdr.ext_count;
    unflaggedTrash = FIDX_NONE;
    if (h->name_off[0] != 0) return false;
    // The entries are checked in slices on the parallel loop; each entry's check reads only its own
    // columns and its name's bytes. Each slice notes its first unflagged Trash folder, and the
    // first slice that has one gives the index's first.
    const platform::ParallelSlices slices(count, kCheckSliceEntries);
    std::vector<uint32_t> firstTrash(slices.size(), FIDX_NONE);
    std::atomic<bool> invalid{false};
    slices.run([&](std::size_t s, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            const uint32_t start = h->name_off[i], end = h->name_off[i + 1];
            const uint32_t parent = h->parent[i];
            const bool root = (h->flags[i] & FIDX_ROOT) != 0;
            if (end <= start || end > nameBytes || h->names[end - 1] != 0 || h->folded[end - 1] != 0 ||
                (root ? parent != FIDX_NONE : parent >= i) || h->ext[i] >= extCount) {
                invalid.store(true, std::memory_order_relaxed);
                return;
            }
            if (firstTrash[s] == FIDX_NONE && !(h->flags[i] & FIDX_JUNK) && driveTrashEntry(h, static_cast<uint32_t>(i)))
                firstTrash[s] = static_cast<uint32_t>(i);
        }
    });
    if (invalid.load() || h->name_off[count] != nameBytes) return false;
    for (const uint32_t first : firstTrash)
        if (first != FIDX_NONE) {
            unflaggedTrash = first;
            break;
        }
    for (uint32_t id = 0; id < extCount; ++id)
        if (!std::memchr(h->ext_names[id], 0, sizeof(fidx_ext_text))) return false;
    return true;
}

// Junk flags for the drive Trash folders (".Trash", ".Trash-1000"), which the junk rule did not
// always name: in a snapshot written before, such a folder and everything below it are not
// flagged, and a resumed volume lists again only the folders that changed. From `first`, the
// first such folder of a valid index, each of them and every entry below them gain the junk flag;
// nothing else changes. Parents come before their children, so one pass in index order carries
// the flag down.
void flagDriveTrash(fidx* h, uint32_t count, uint32_t first) {
    std::vector<bool> marked(count);
    for (uint32_t i = first; i < count; ++i) {
        if (h->flags[i] & FIDX_JUNK) continue;
        const uint32_t parent = h->parent[i];
        if ((parent < i && marked[parent]) || driveTrashEntry(h, i)) {
            marked[i] = true;
            h->flags[i] |= FIDX_JUNK;
        }
    }
}

// Maps a section of the file over the start of an array, copy-on-write, registered with the file's
// lease and populated (FilePages.h); the mapped range then counts as writable. Where the file system
// cannot give every page (a hole on a full tmpfs) or the file cannot be mapped, the range becomes
// memory of the program's own that holds the section's bytes, so that no later read or write of the
// array can fault. False when the lease was broken meanwhile (the file is no longer the one whose
// header was checked) or the bytes cannot be had. Only for an array that nothing reads yet: its
// range is replaced in place.
bool mapSection(Region& r, int fd, platform::LeasedFile& lease, const SectionEntry& s) {
    const uint64_t len = roundUpSection(s.length);
    const bool placed = mmap(r.base, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd,
                             static_cast<off_t>(s.offset)) != MAP_FAILED;
    if (placed && !lease.adopt(r.base, len, PROT_READ | PROT_WRITE)) return false;
    const bool mapped = placed && !platform::populatePages(fd, r.base, len);
    if (placed && !mapped) lease.forget(r.base);
    if (!mapped && mmap(r.base, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED,
                        -1, 0) == MAP_FAILED)
        return false;
    r.writable = std::max<size_t>(r.writable, len);
    return mapped || platform::readFully(fd, r.base, s.length, s.offset);
}

// Reads a section into the start of an array (when its pages cannot be mapped).
bool copySection(Region& r, int fd, const SectionEntry& s) {
    return makeWritable(r, s.length) && platform::readFully(fd, r.base, s.length, s.offset);
}

bool sameFile(int a, int b) {
    struct stat sa {
    }, sb{};
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// After a save: the arrays' pages become the new file's, under its lease. The file holds exactly
// the bytes in memory (the engine mutex is held), so readers see no change. Each section is mapped
// apart and populated first (FilePages.h), then moved over its array in one step, so that no reader
// ever meets a page that a file system held in memory has yet to give; a section whose pages cannot
// all be had stays as it was (in memory, or mapped from the file it came from, whose lease then
// stays). A move the system refuses may have taken the array's range away: it is then filled again
// from the populated pages, and when even that fails the arrays are gone and the process cannot go
// on.
void remapArrays(fidx* h, platform::LeasedFile& lease, const SnapshotHeader& hdr) {
    fidx_priv& p = *h->priv;
    for (uint32_t a = 0; a < kMappedSections; ++a) {
        const SectionEntry& s = hdr.sections[a];
        if (s.length == 0) continue;
        Region& r = p.regions[a];
        const uint64_t len = roundUpSection(s.length);
        void* const pages = lease.map(s.offset, len, PROT_READ | PROT_WRITE);
        if (!pages) continue;
        for (const auto& before : p.leases) before->forget(r.base);
        if (lease.moveOnto(pages, r.base, len)) {
            r.writable = std::max<size_t>(r.writable, len);
            continue;
        }
        lease.forget(pages);
        if (mmap(r.base, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0) ==
            MAP_FAILED) {
            std::perror("mmap");
            std::abort();
        }
        std::memcpy(r.base, pages, s.length);
        munmap(pages, len);
    }
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

bool sizeIs(int fd, uint64_t size) {
    struct stat st {};
    return fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) == size;
}

struct ClosedAfter {
    std::vector<std::shared_ptr<platform::LeasedFile>> leases;
    ~ClosedAfter() { closeLeases(leases); }
};

// The header of an open snapshot (fd may be -1), when the file is a regular one of at least one
// section's alignment and the header passes `headerValid` against the file's length.
bool readHeader(int fd, uint32_t maxEntries, uint64_t maxNameBytes, SnapshotHeader& hdr) {
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(kAlign)) return false;
    return platform::readFully(fd, &hdr, sizeof hdr, 0) &&
           headerValid(hdr, static_cast<uint64_t>(st.st_size), maxEntries, maxNameBytes);
}

// The caller's view of a checked header: its block, with the permutation lengths and offsets
// taken from the section table.
fidx_header_block blockOf(const SnapshotHeader& hdr) {
    fidx_header_block block = hdr.block;
    for (uint32_t key = 0; key < FIDX_SORT_KEYS; ++key) {
        block.n[key] = static_cast<uint32_t>(hdr.sections[kSecPerm0 + key].length / 4);
        block.moved_n[key] = static_cast<uint32_t>(hdr.sections[kSecMoved0 + key].length / 8);
        block.perm_off[key] = hdr.sections[kSecPerm0 + key].offset;
        block.moved_off[key] = hdr.sections[kSecMoved0 + key].offset;
    }
    return block;
}

}  // namespace

std::shared_ptr<platform::LeasedFile> leaseFor(fidx_priv& p, int fd) {
    // The swap of a break must see no writer: in-place updates hold the engine mutex, and a commit
    // fills the room it was handed outside it, which may lie in a mapped section's last page.
    fidx_priv* const priv = &p;
    return platform::LeasedFile::take(fd, p.fileChanges, [priv](const std::function<void()>& swap) {
        std::lock_guard lock(priv->engine);
        for (;;) {
            {
                std::lock_guard order(priv->publish);
                if (priv->filling.empty()) break;
            }
            std::this_thread::yield();
        }
        swap();
    });
}

void closeLeases(std::vector<std::shared_ptr<platform::LeasedFile>>& leases) {
    for (const auto& lease : leases) lease->close();
    leases.clear();
}

bool snapshotPagesMappable() { return sysconf(_SC_PAGESIZE) <= static_cast<long>(kAlign); }

int saveSnapshot(fidx* h, const char* path, fidx_header_block* block, uint32_t expected, const snap_perm* perms,
                 bool remap) {
    if (!path_ok(path)) return -3;
    fidx_priv& p = *h->priv;
    // Leases the new file's mapping leaves without a range, closed once the engine mutex is let go.
    ClosedAfter released;
    std::lock_guard lock(p.engine);
    // The caller's count is one it read as published, so equal to the entries handed out only when
    // no commit is filling: no entry is written while the arrays are saved and remapped.
    if (p.committed != expected) return -2;

    SnapshotHeader hdr{};
    std::memcpy(hdr.magic, kMagic, 8);
    std::memcpy(hdr.end_magic, kEndMagic, 8);
    hdr.version = kVersion;
    hdr.header_size = kHeaderSize;
    if (block) hdr.block = *block;
    hdr.block.zero0 = hdr.block.zero1 = 0;
    hdr.entry_count = p.committed;
    // Never more deleted entries than entries: the loader refuses such a file.
    hdr.block.deleted = std::min(hdr.block.deleted, p.committed);
    hdr.ext_count = h->ext_count.load(std::memory_order_relaxed);
    hdr.name_bytes = p.nameBytes;
    const void* data[kSectionCount] = {h->names, h->folded, h->name_off, h->parent, h->size,
                                       h->mtime, h->ctime,  h->flags,    h->ext,    h->ext_names};
    for (uint32_t key = 0; key < FIDX_SORT_KEYS; ++key) {
        const snap_perm none{};
        const snap_perm& in = perms ? perms[key] : none;
        const uint32_t movedN = in.moved ? in.moved_n : 0;
        // A record the loader would refuse is not written: the key is saved without permutation.
        const bool keep = in.p && permCountsValid(in.n, in.k, movedN, hdr.entry_count);
        hdr.block.n[key] = keep ? in.n : 0;
        hdr.block.k[key] = keep ? in.k : 0;
        hdr.block.moved_n[key] = keep ? movedN : 0;
        data[kSecPerm0 + key] = in.p;
        data[kSecMoved0 + key] = in.moved;
    }
    uint64_t lengths[kSectionCount];
    expectedLengths(hdr, lengths);
    for (uint32_t s = 0; s < kSectionCount; ++s) hdr.sections[s].length = lengths[s];
    place(hdr);

    std::error_code error;
    auto file = platform::AtomicFile::create(path, 0600, error);
    if (!file) {
        errno = error.value();
        return -1;
    }
    // The remap reads the file just written through its own descriptor: by name it might
    // already be another writer's file.
    Fd reader{remap ? open(file->tempPath().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1};
    if (reader.fd >= 0 && !sameFile(reader.fd, file->fd())) {
        close(reader.fd);
        reader.fd = -1;
    }
    // Every byte is written, the zeros up to each section's end of room too: a hole would be given
    // its page only when first read, which a full tmpfs can refuse only with SIGBUS. Written, the
    // space is taken now, and a file system without it fails the save.
    static constexpr char kZeros[kAlign] = {};
    if (put(*file, kZeros, kAlign - sizeof hdr, sizeof hdr) != 0) return -1;
    for (uint32_t s = 0; s < kSectionCount; ++s) {
        const uint64_t at = hdr.sections[s].offset;
        if (lengths[s] > 0 && (put(*file, data[s], lengths[s], at) != 0 ||
                               put(*file, kZeros, roundUpSection(lengths[s]) - lengths[s], at + lengths[s]) != 0))
            return -1;
    }
    if (put(*file, &hdr, sizeof hdr, 0) != 0) return -1;
    if ((error = file->commit())) {
        errno = error.value();
        return -1;
    }
    // The writer's descriptor is closed now: a read lease can be had. Another program may have
    // shortened the file since the rename; with the lease held it no longer can.
    if (std::shared_ptr<platform::LeasedFile> lease = reader.fd >= 0 ? leaseFor(p, reader.fd) : nullptr) {
        if (sizeIs(reader.fd, hdr.file_size)) {
            remapArrays(h, *lease, hdr);
            p.leases.push_back(std::move(lease));
        } else {
            released.leases.push_back(std::move(lease));
        }
        const auto unused = std::stable_partition(p.leases.begin(), p.leases.end(),
                                                  [](const auto& held) { return !held->mapsNothing(); });
        released.leases.insert(released.leases.end(), std::make_move_iterator(unused),
                               std::make_move_iterator(p.leases.end()));
        p.leases.erase(unused, p.leases.end());
    }
    if (block) *block = hdr.block;
    return 0;
}

fidx* loadSnapshot(const char* path, uint32_t maxEntries, uint64_t maxNameBytes, fidx_header_block* block,
                   LoadOptions options) {
    Fd file{open(path, O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return nullptr;
    fidx* h = fidx_new(maxEntries, maxNameBytes);
    fidx_priv& p = *h->priv;
    // Taken before the header is read, so that everything read comes from one version of the file.
    std::shared_ptr<platform::LeasedFile> lease = options.mapArrays ? leaseFor(p, file.fd) : nullptr;
    if (lease) p.leases.push_back(lease);
    SnapshotHeader hdr;
    bool ok = readHeader(file.fd, maxEntries, maxNameBytes, hdr);
    for (uint32_t a = 0; a < kMappedSections && ok; ++a) {
        const SectionEntry& s = hdr.sections[a];
        if (s.length > 0)
            ok = lease ? mapSection(p.regions[a], file.fd, *lease, s) : copySection(p.regions[a], file.fd, s);
    }
    const SectionEntry& table = hdr.sections[kSecExtTable];
    ok = ok && platform::readFully(file.fd, h->ext_names, table.length, table.offset);
    uint32_t unflaggedTrash = FIDX_NONE;
    ok = ok && (!options.checkContents || entriesValid(h, hdr, unflaggedTrash));
    // A lease broken during the load leaves the arrays as they were when it broke, but what was read
    // after it may be the other program's.
    if (!ok || (lease && lease->broken())) {
        fidx_free(h);
        return nullptr;
    }
    if (unflaggedTrash != FIDX_NONE) flagDriveTrash(h, hdr.entry_count, unflaggedTrash);

    h->ext_count.store(hdr.ext_count, std::memory_order_release);
    for (uint32_t id = 1; id < hdr.ext_count; ++id) fidx_ext_insert(h, id);
    // The root entries, in index order: found in slices on the parallel loop, then put together.
    const platform::ParallelSlices slices(hdr.entry_count, kCheckSliceEntries);
    std::vector<std::vector<uint32_t>> roots(slices.size());
    slices.run([&](std::size_t s, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            if (h->flags[i] & FIDX_ROOT) roots[s].push_back(static_cast<uint32_t>(i));
    });
    {
        std::lock_guard lock(p.engine);
        p.committed = hdr.entry_count;
        p.nameBytes = hdr.name_bytes;
        for (const std::vector<uint32_t>& some : roots) p.roots.insert(p.roots.end(), some.begin(), some.end());
        p.written.store(hdr.entry_count, std::memory_order_release);
        h->count.store(hdr.entry_count, std::memory_order_seq_cst);
    }
    if (block) *block = blockOf(hdr);
    return h;
}

}  // namespace quorvanta::index_engine

using namespace quorvanta::index_engine;

int fidx_save(fidx* h, const char* path, fidx_header_block* block, uint32_t expected, const snap_perm* perms) {
    return saveSnapshot(h, path, block, expected, perms, snapshotPagesMappable());
}

fidx* fidx_load(const char* path, uint32_t maxEntries, uint64_t maxNameBytes, fidx_header_block* block) {
    return loadSnapshot(path, maxEntries, maxNameBytes, block, {snapshotPagesMappable(), true});
}

uint64_t fidx_file_changes(const fidx* h) { return h->priv->fileChanges->load(std::memory_order_acquire); }

int fidx_read_header(const char* path, uint32_t maxEntries, uint64_t maxNameBytes, fidx_header_block* block,
                     uint32_t* entries) {
    Fd file{open(path, O_RDONLY | O_CLOEXEC)};
    SnapshotHeader hdr;
    if (!readHeader(file.fd, maxEntries, maxNameBytes, hdr)) return -1;
    if (block) *block = blockOf(hdr);
    if (entries) *entries = hdr.entry_count;
    return 0;
}
