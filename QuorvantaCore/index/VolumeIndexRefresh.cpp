// Refresh: brings an index up to date for a set of folders without a rescan. The named folders
// form a tree of nodes under the roots; one ascending pass over the entries finds each node's
// folder and live children (and, below recursive nodes, every known folder); then each target
// folder is listed once and compared with its children by exact name bytes.
//
// Paths are raw bytes throughout: a name that is not UTF-8 is joined as it is stored, so the
// path names the real folder.
#include "QuorvantaCore/index/VolumeIndex.h"

#include "QuorvantaCore/index_engine/FolderReader.h"
#include "QuorvantaCore/index_engine/ScanRules.h"
#include "platform/fs/PathText.h"
#include "platform/thread/Relaxed.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quorvanta::core {
namespace {

constexpr std::uint32_t kNoNode = 0xFFFFFFFFu;
// Bits whose change makes an entry another kind of object: removed and added again.
constexpr std::uint8_t kKindBits = FIDX_FOLDER | FIDX_SYMLINK;
// The bits a folder's listing records inherit.
constexpr std::uint8_t kInheritedBits = FIDX_HIDDEN | FIDX_JUNK;

struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class V>
using NameMap = std::unordered_map<std::string, V, NameHash, std::equal_to<>>;

struct Node {
    std::string path;
    NameMap<std::uint32_t> kids;  // child nodes by exact name bytes
    bool target = false;
    bool recursive = false;
    std::int64_t found = -1;              // the folder's entry; -1 while unknown
    std::vector<std::uint32_t> children;  // live children, gathered by the pass for targets
};

bool excluded(const std::vector<std::string>& excludes, std::string_view path) {
    return std::any_of(excludes.begin(), excludes.end(),
                       [&](const std::string& e) { return platform::isSameOrUnder(path, e); });
}

std::string_view nameAt(const fidx* h, std::uint32_t i) {
    return reinterpret_cast<const char*>(h->names + h->name_off[i]);
}

std::string_view recordName(const fidx_listing& l, const fidx_rec& r) {
    return reinterpret_cast<const char*>(l.names + r.name);
}

std::uint8_t flagsAt(const fidx* h, std::uint32_t i) { return platform::relaxed(h->flags[i]); }

// The nodes named by the targets, with their ancestors up to a root.
class TargetTree {
public:
    explicit TargetTree(const std::vector<std::pair<std::uint32_t, std::string>>& roots) : roots_(roots) {}

    // The node of a path under a root (created with its ancestors), or kNoNode.
    std::uint32_t nodeFor(std::string_view path) {
        for (const auto& [entry, root] : roots_) {
            const std::optional<std::string_view> below = platform::pathBelow(path, root);
            if (!below) continue;
            std::uint32_t node = rootNode(entry, root);
            std::string_view rest = *below;
            while (!rest.empty()) {
                const std::size_t slash = rest.find('/');
                const std::string_view part = rest.substr(0, slash);
                rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
                if (part.empty()) continue;
                const auto it = nodes[node].kids.find(part);
                if (it != nodes[node].kids.end()) {
                    node = it->second;
                    continue;
                }
                const std::uint32_t kid = add(platform::joinPath(nodes[node].path, part));
                nodes[node].kids.emplace(std::string(part), kid);
                node = kid;
            }
            return node;
        }
        return kNoNode;
    }

    std::uint32_t nodeOfRoot(std::uint32_t entry) const {
        const auto it = rootNodes_.find(entry);
        return it == rootNodes_.end() ? kNoNode : it->second;
    }

    std::uint32_t add(std::string path) {
        Node node;
        node.path = std::move(path);
        nodes.push_back(std::move(node));
        return static_cast<std::uint32_t>(nodes.size() - 1);
    }

    std::vector<Node> nodes;

private:
    std::uint32_t rootNode(std::uint32_t entry, const std::string& root) {
        const auto [it, fresh] = rootNodes_.try_emplace(entry, 0);
        if (fresh) it->second = add(root);
        return it->second;
    }

    const std::vector<std::pair<std::uint32_t, std::string>>& roots_;
    std::unordered_map<std::uint32_t, std::uint32_t> rootNodes_;
};

}  // namespace

RefreshStats VolumeIndex::refresh(const std::set<std::string>& dirs, const std::set<std::string>& recursive,
                                  int threads, const ToldChanges* told) {
    std::unique_lock serial(refreshLock_);
    if (successor_) {
        // Handed over to a compacted index: the changes are made there.
        const std::shared_ptr<VolumeIndex> next = successor_;
        serial.unlock();
        return next->refresh(dirs, recursive, threads, told);
    }
    if (record_) {
        record_->dirs.insert(dirs.begin(), dirs.end());
        record_->recursive.insert(recursive.begin(), recursive.end());
        for (const std::string& dir : dirs) {
            ToldNames& names = record_->told.names[dir];
            const auto it = told ? told->names.find(dir) : decltype(told->names)::const_iterator{};
            if (told && it != told->names.end())
                names.insert(it->second.begin(), it->second.end());
            else
                names.insert(".");
        }
    }
    fidx* const h = s_.get();
    const int scanThreads = std::clamp(threads, 1, 256);
    RefreshStats out;

    const auto roots = rootEntries();
    if (!rootsPresent(roots)) {
        out.rootMissing = true;
        return out;
    }

    TargetTree tree(roots);
    bool anyTarget = false;
    for (const std::string& path : recursive) {
        if (excluded(excludes_, path)) continue;
        for (const auto& [entry, root] : roots)
            if (path == root) {
                out.fullRescan = true;
                return out;
            }
        const std::uint32_t node = tree.nodeFor(path);
        if (node == kNoNode) continue;
        tree.nodes[node].target = tree.nodes[node].recursive = true;
        anyTarget = true;
    }
    for (const std::string& path : dirs) {
        if (excluded(excludes_, path)) continue;
        const std::uint32_t node = tree.nodeFor(path);
        if (node == kNoNode) continue;
        tree.nodes[node].target = true;
        anyTarget = true;
    }
    if (!anyTarget) return out;

    // The pass: parents precede their children, so one ascending walk reaches every folder of
    // a recursive subtree. Nodes it creates are appended and processed after the others.
    const std::uint32_t startCount = fidx_count(h);
    std::vector<std::uint32_t> nodeOf(startCount, kNoNode);
    for (std::uint32_t i = 0; i < startCount; ++i) {
        const std::uint8_t f = flagsAt(h, i);
        if (f & FIDX_ROOT) {
            const std::uint32_t node = tree.nodeOfRoot(i);
            if (node != kNoNode) {
                tree.nodes[node].found = i;
                nodeOf[i] = node;
            }
            continue;
        }
        const std::uint32_t p = h->parent[i];
        if (p >= startCount || f & FIDX_DELETED) continue;
        const std::uint32_t n = nodeOf[p];
        if (n == kNoNode) continue;
        if (tree.nodes[n].target) tree.nodes[n].children.push_back(i);
        if (!(f & FIDX_FOLDER)) continue;
        const std::string_view name = nameAt(h, i);
        const auto kid = tree.nodes[n].kids.find(name);
        if (kid != tree.nodes[n].kids.end()) {
            Node& k = tree.nodes[kid->second];
            k.found = i;
            if (tree.nodes[n].recursive) k.target = k.recursive = true;
            nodeOf[i] = kid->second;
        } else if (tree.nodes[n].recursive) {
            // The contents of an excluded folder are never entered, by a scan or by this walk.
            std::string path = platform::joinPath(tree.nodes[n].path, name);
            if (excluded(excludes_, path)) continue;
            const std::uint32_t k = tree.add(std::move(path));
            tree.nodes[k].target = tree.nodes[k].recursive = true;
            tree.nodes[k].found = i;
            tree.nodes[n].kids.emplace(std::string(name), k);
            nodeOf[i] = k;
        }
    }

    std::vector<std::uint32_t> movedSize, movedDate, movedCreated;
    auto deletedOrBelowDeleted = [&](std::uint32_t i) {
        for (std::uint32_t e = i, steps = 0; e < startCount && steps <= startCount; e = h->parent[e], ++steps)
            if (flagsAt(h, e) & FIDX_DELETED) return true;
        return false;
    };

    // A target folder's own times are read after every listing, not only when its contents
    // changed: a folder whose time moved with nothing to show for it (a file made and removed in
    // between) would otherwise keep its old time and be listed again by every later reconcile.
    auto readOwnTimes = [&](std::uint32_t f, const std::string& path) {
        index_engine::EntryTimes own;
        if (!index_engine::statTimes(path.c_str(), own)) return;
        const bool dateChanged = own.mtime != mtime(f);
        const bool createdChanged = own.ctime != ctime(f);
        if (dateChanged) movedDate.push_back(f);
        if (createdChanged) movedCreated.push_back(f);
        if (dateChanged || createdChanged) {
            fidx_set_meta(h, f, size(f), own.mtime, own.ctime);
            ++out.updated;
        }
    };

    // A moved item is found at one place or the other, never at both nor at neither: every target
    // is listed (sizes and times rewritten in place) and what vanished is gathered with everything
    // below it; then, with publication held, the new entries are added and new folders scanned,
    // out of the searches' sight; and one engine step flags the vanished entries deleted and
    // publishes the new ones.
    struct Listed {
        std::uint32_t node = 0;
        fidx_listing listing{};
        std::vector<std::uint32_t> fresh;
        Listed() = default;
        Listed(const Listed&) = delete;
        Listed& operator=(const Listed&) = delete;
        ~Listed() { fidx_listing_free(&listing); }
    };
    std::vector<std::unique_ptr<Listed>> withFresh;
    std::vector<std::uint32_t> vanished;

    // The names told of a target folder, or null when it is taken whole.
    const auto toldOf = [&](const std::string& folder) -> const ToldNames* {
        if (!told) return nullptr;
        const auto it = told->names.find(folder);
        if (it == told->names.end() || it->second.count(".")) return nullptr;
        return &it->second;
    };
    // Whether a target folder that is gone was told of by its parent.
    const auto goneWasTold = [&](const std::string& folder) {
        if (!told) return true;
        const auto it = told->names.find(platform::parentPath(folder));
        return it != told->names.end() &&
               (it->second.count(".") || it->second.count(platform::lastComponent(folder)));
    };
    // The renames told, by the place each left and by the folder each reached; whether each
    // reached a place that holds its item (false once that folder is listed without it).
    std::map<FolderItem, std::vector<std::size_t>> movesFrom;
    std::map<std::string, std::vector<std::size_t>, std::less<>> movesInto;
    const std::vector<ItemMove> noMoves;
    const std::vector<ItemMove>& moves = told ? told->moves : noMoves;
    std::vector<bool> reached(moves.size(), true);
    for (std::size_t k = 0; k < moves.size(); ++k) {
        movesFrom[moves[k].from].push_back(k);
        movesInto[moves[k].to.first].push_back(k);
    }
    // Items gone from the place a rename left: removed once every folder is listed, unless no
    // rename of theirs reached a place that holds them.
    std::vector<std::pair<std::uint32_t, FolderItem>> leftByRename;

    for (std::size_t nodeIndex = 0; nodeIndex < tree.nodes.size(); ++nodeIndex) {
        const Node& node = tree.nodes[nodeIndex];
        if (!node.target || node.found < 0) continue;
        const auto f = static_cast<std::uint32_t>(node.found);
        if (deletedOrBelowDeleted(f)) continue;
        const std::string& path = node.path;
        const bool isRoot = flagsAt(h, f) & FIDX_ROOT;
        // A folder the scan's loop guard kept out stays without contents, and is still said; its
        // own times are kept current all the same.
        if (!isRoot && index_engine::keptOutAsLoop(path)) {
            unreadable_.add(path, FIDX_LOOP_SKIPPED);
            readOwnTimes(f, path);
            continue;
        }

        auto listed = std::make_unique<Listed>();
        listed->node = static_cast<std::uint32_t>(nodeIndex);
        fidx_listing& listing = listed->listing;
        const std::uint8_t inherited = flagsAt(h, f) & kInheritedBits;
        // A root is listed as the scan read it, through a link if it was given as one.
        int problem = 0;
        if (path.find('\0') != std::string::npos ||
            index_engine::listFolder(h, path.c_str(), inherited, isRoot, &listing, &problem) != 0) {
            const int error = path.find('\0') != std::string::npos ? ENOENT : errno;
            const bool gone = error == ENOENT || error == ENOTDIR;
            // A vanished folder goes only while every root is still there: a volume that left
            // takes no entry with it; and, listed for a change told inside it, only once its own
            // going was told (it may be half-way through a move).
            if (gone && !isRoot && !node.recursive && !goneWasTold(path)) {
                out.untold.emplace_back(platform::parentPath(path), platform::lastComponent(path));
                continue;
            }
            // A renamed folder goes as its parent's listing decides.
            if (gone && movesFrom.count({platform::parentPath(path), std::string(platform::lastComponent(path))}))
                continue;
            if (gone && !isRoot && rootsPresent(roots)) vanished.push_back(f);
            if (!gone) unreadable_.add(path, error);
            continue;
        }
        ++out.listed;
        if (problem != 0)
            unreadable_.add(path, problem);
        else
            unreadable_.forget(path);

        NameMap<std::uint32_t> byName;
        byName.reserve(listing.count);
        for (std::uint32_t r = 0; r < listing.count; ++r)
            byName.insert_or_assign(std::string(recordName(listing, listing.recs[r])), r);
        std::vector<bool> seen(listing.count, false);
        if (const auto into = movesInto.find(path); into != movesInto.end())
            for (const std::size_t k : into->second) reached[k] = byName.count(moves[k].to.second) > 0;
        const ToldNames* names = node.recursive ? nullptr : toldOf(path);
        // An item nothing told of is left as it was, and said.
        const auto untold = [&](std::string_view name) {
            if (!names || names->count(name)) return false;
            out.untold.emplace_back(path, name);
            return true;
        };

        for (const std::uint32_t c : node.children) {
            const auto it = byName.find(nameAt(h, c));
            const std::uint8_t cf = flagsAt(h, c);
            if (it == byName.end() || ((listing.recs[it->second].flags ^ cf) & kKindBits)) {
                if (untold(nameAt(h, c))) {
                    if (it != byName.end()) seen[it->second] = true;
                    continue;
                }
                if (it == byName.end() && !movesFrom.empty()) {
                    FolderItem item(path, nameAt(h, c));
                    if (movesFrom.count(item)) {
                        leftByRename.emplace_back(c, std::move(item));
                        continue;
                    }
                }
                vanished.push_back(c);  // gone, or another kind of object now: the record is added anew
                continue;
            }
            const fidx_rec& r = listing.recs[it->second];
            seen[it->second] = true;
            const bool sizeChanged = r.size != size(c);
            const bool dateChanged = r.mtime != mtime(c);
            const bool createdChanged = r.ctime != ctime(c);
            if (!sizeChanged && !dateChanged && !createdChanged) continue;
            fidx_set_meta(h, c, r.size, r.mtime, r.ctime);
            ++out.updated;
            if (sizeChanged) movedSize.push_back(c);
            if (dateChanged) movedDate.push_back(c);
            if (createdChanged) movedCreated.push_back(c);
        }

        std::vector<std::uint32_t>& fresh = listed->fresh;
        for (std::uint32_t r = 0; r < listing.count; ++r) {
            if (seen[r]) continue;
            if (untold(recordName(listing, listing.recs[r]))) continue;
            fresh.push_back(r);
        }

        if (!isRoot) readOwnTimes(f, path);

        if (!fresh.empty()) withFresh.push_back(std::move(listed));
    }

    // A target folder that goes in this refresh takes no new entry.
    const std::unordered_set<std::uint32_t> vanishing(vanished.begin(), vanished.end());
    const auto goes = [&](std::uint32_t f) {
        for (std::uint32_t e = f, steps = 0; e < startCount && steps <= startCount; e = h->parent[e], ++steps)
            if ((flagsAt(h, e) & FIDX_DELETED) || vanishing.count(e)) return true;
        return false;
    };
    // For each rename, the entry its item was given where it reached (a new folder), if any.
    std::vector<std::uint32_t> reachedEntry(moves.size(), FIDX_NONE);
    bool folderRemoved = false;

    {
        // The hold ends in every case, so that an error here never keeps the entries from searches.
        struct Held {
            fidx* h;
            bool open = true;
            explicit Held(fidx* handle) : h(handle) { fidx_hold(h); }
            ~Held() {
                if (open) fidx_publish_held(h, nullptr, 0);
            }
        } held(h);

        for (const std::unique_ptr<Listed>& listed : withFresh) {
            const Node& node = tree.nodes[listed->node];
            const auto f = static_cast<std::uint32_t>(node.found);
            if (goes(f)) continue;
            const std::string& path = node.path;
            const fidx_listing& listing = listed->listing;
            const std::vector<std::uint32_t>& fresh = listed->fresh;
            const std::uint32_t base =
                fidx_append(h, f, &listing, fresh.data(), static_cast<std::uint32_t>(fresh.size()));
            if (base == FIDX_NONE) continue;  // the index is full: the engine's overflow flag tells
            out.added += static_cast<std::int64_t>(fresh.size());
            for (std::size_t k = 0; k < fresh.size(); ++k) {
                const fidx_rec& r = listing.recs[fresh[k]];
                if ((r.flags & (FIDX_FOLDER | FIDX_OTHER_DEVICE)) != FIDX_FOLDER) continue;
                const std::string_view name = recordName(listing, r);
                const std::string child = platform::joinPath(path, name);
                if (index_engine::repeatsSixTimes(path, name)) {
                    unreadable_.add(child, FIDX_LOOP_SKIPPED);
                    continue;
                }
                if (excluded(excludes_, child)) continue;
                // A folder that vanished since the listing stays an entry without children; one a
                // rename brought did not stay (it was renamed again).
                const std::uint32_t entry = base + static_cast<std::uint32_t>(k);
                const bool vanishedSince =
                    fidx_scan_under(h, child.c_str(), entry, r.flags & kInheritedBits, scanThreads, nullptr) != 0 &&
                    (errno == ENOENT || errno == ENOTDIR);
                if (const auto into = movesInto.find(path); into != movesInto.end())
                    for (const std::size_t m : into->second)
                        if (moves[m].to.second == name) {
                            reachedEntry[m] = entry;
                            if (vanishedSince) reached[m] = false;
                        }
            }
        }

        // Items gone from the place a rename left go, unless no rename of theirs reached a place
        // that holds them: then they stay, and what those renames made is taken back.
        std::vector<std::uint32_t> madeInVain;
        for (const auto& [c, item] : leftByRename) {
            const std::vector<std::size_t>& ks = movesFrom[item];
            if (std::any_of(ks.begin(), ks.end(), [&](std::size_t k) { return reached[k]; })) {
                vanished.push_back(c);
                continue;
            }
            for (const std::size_t k : ks) {
                out.movedOn.push_back(moves[k]);
                // Made from a listing that found the folder there a moment before it left.
                if (reachedEntry[k] != FIDX_NONE) madeInVain.push_back(reachedEntry[k]);
            }
            // The fresh index of a compaction leaves it as it was too: the watcher tells it again.
            if (record_)
                if (const auto names = record_->told.names.find(item.first);
                    names != record_->told.names.end() && !names->second.count("."))
                    names->second.erase(item.second);
        }

        // What goes: the vanished entries and everything below them (parents precede children).
        const std::uint32_t end = fidx_count(h);
        std::vector<std::uint32_t> removals;
        const bool anyFolder = std::any_of(vanished.begin(), vanished.end(),
                                           [&](std::uint32_t i) { return i < end && (flagsAt(h, i) & FIDX_FOLDER); });
        // Marks of what goes, one per entry, only when a folder goes: a refresh that removes files
        // alone (the common one) costs nothing in the size of the index.
        std::vector<bool> gone;
        if (!anyFolder) {
            std::sort(vanished.begin(), vanished.end());
            vanished.erase(std::unique(vanished.begin(), vanished.end()), vanished.end());
            for (const std::uint32_t i : vanished)
                if (i < end && !(flagsAt(h, i) & FIDX_DELETED)) removals.push_back(i);
        } else {
            gone.assign(end, false);
            for (const std::uint32_t i : vanished)
                if (i < end) gone[i] = true;
            for (std::uint32_t i = 0; i < end; ++i) {
                const std::uint8_t f = flagsAt(h, i);
                if (!gone[i]) {
                    const std::uint32_t p = h->parent[i];
                    if (p == FIDX_NONE || p >= end || !gone[p] || (f & FIDX_ROOT)) continue;
                    gone[i] = true;
                }
                if (f & FIDX_DELETED) continue;
                removals.push_back(i);
                if (f & FIDX_FOLDER) folderRemoved = true;
            }
        }

        removals.insert(removals.end(), madeInVain.begin(), madeInVain.end());

        // The live count stays as it was until the new entries and the deleted flags show (the
        // publication can wait for a snapshot save), then takes both at once.
        {
            std::lock_guard guard(lock_);
            liveWhilePublishing_ = std::max<std::int64_t>(std::int64_t{fidx_count(h)} - deletedCount_, 0);
        }
        held.open = false;
        out.removed = fidx_publish_held(h, removals.data(), static_cast<std::uint32_t>(removals.size()));
        {
            std::lock_guard guard(lock_);
            deletedCount_ += out.removed;
            liveWhilePublishing_.reset();
        }
    }
    if (folderRemoved) {
        // A folder that could not be read and has gone since no longer holds anything unread.
        unreadable_.forgetIf([](const std::string& folder) {
            index_engine::EntryTimes ignored;
            return !index_engine::statTimes(folder.c_str(), ignored) && (errno == ENOENT || errno == ENOTDIR);
        });
    }

    if (out.added + out.removed + out.updated >= 1) {
        {
            std::lock_guard guard(lock_);
            ++mutations_;
        }
        markMoved(SortKey::size, movedSize);
        markMoved(SortKey::date, movedDate);
        markMoved(SortKey::created, movedCreated);
    }
    return out;
}

}  // namespace quorvanta::core
