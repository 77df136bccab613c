/*
 * Wraps a real FileSystem and passes each call through to it, after enter() has recorded the call
 * and checked the scripted failures. The status calls do more: they stat the alias target in place
 * of the asked path, then overlay the deepest pretended mount's device and mount id and any
 * pretended owner. Scripts live in plain vectors searched in order, so the first matching failure
 * counts, while for aliases and owners the last matching entry counts.
 */
#include "platform/fs/FakeFileSystem.h"

#include "platform/fs/PathText.h"

#include <algorithm>
#include <utility>

namespace quorvanta::platform {

FakeFileSystem::FakeFileSystem(FileSystem& real) : real_(real) {}

void FakeFileSystem::fail(Op op, std::string path, int error, std::optional<int> times) {
    failures_.push_back({op, std::move(path), error, times});
}

void FakeFileSystem::pretendMount(std::string folder, unsigned devMajor, unsigned devMinor, std::uint64_t mountID) {
    mounts_.push_back({std::move(folder), devMajor, devMinor, mountID});
}

void FakeFileSystem::pretendOwner(std::string path, uid_t owner) { owners_.emplace_back(std::move(path), owner); }

void FakeFileSystem::pretendAlias(std::string path, std::string item) {
    aliases_.emplace_back(std::move(path), std::move(item));
}

bool FakeFileSystem::called(Op op, const std::string& path) const {
    return std::any_of(calls_.begin(), calls_.end(),
                       [&](const Call& call) { return call.op == op && call.path == path; });
}

// The call is recorded even when it is made to fail. A failure whose count has reached zero is
// skipped, and a count drops only on a hit. For example, after fail(unlink, "/t/a", EACCES, 2),
// the first two unlinks at or below "/t/a" fail and the third reaches the real file system.
int FakeFileSystem::enter(Op op, const std::string& path, const std::string& other) {
    calls_.push_back({op, path, other});
    for (auto& failure : failures_) {
        if (failure.op != op || (failure.times && *failure.times <= 0)) continue;
        const bool hits = isSameOrUnder(path, failure.path) || (!other.empty() && isSameOrUnder(other, failure.path));
        if (!hits) continue;
        if (failure.times) --*failure.times;
        return failure.error;
    }
    return 0;
}

// The longest matching folder wins, so nested mounts resolve to the inner one. With "/t" and
// "/t/m" pretended, "/t/m/x" gets "/t/m". Of two equal folders, the one added first is kept.
const FakeFileSystem::Mount* FakeFileSystem::mountHolding(const std::string& path) const {
    const Mount* best = nullptr;
    for (const auto& mount : mounts_)
        if (isSameOrUnder(path, mount.folder) && (!best || mount.folder.size() > best->folder.size())) best = &mount;
    return best;
}

int FakeFileSystem::status(Op op, const std::string& path, FileStatus& out) {
    if (const int error = enter(op, path)) return error;
    // Failures, mounts and owners are all matched against the path as asked, never the alias
    // target. Only the real stat sees the target.
    std::string asked = path;
    for (const auto& [alias, item] : aliases_)
        if (alias == path) asked = item;
    const int error = op == Op::lstat ? real_.lstat(asked, out) : real_.stat(asked, out);
    if (error) return error;
    if (const Mount* mount = mountHolding(path)) {
        out.devMajor = mount->devMajor;
        out.devMinor = mount->devMinor;
        out.mountID = mount->mountID;
    }
    for (const auto& [owned, owner] : owners_)
        if (owned == path) out.owner = owner;
    return 0;
}

int FakeFileSystem::lstat(const std::string& path, FileStatus& out) { return status(Op::lstat, path, out); }

int FakeFileSystem::stat(const std::string& path, FileStatus& out) { return status(Op::stat, path, out); }

int FakeFileSystem::rename(const std::string& from, const std::string& to) {
    if (const int error = enter(Op::rename, from, to)) return error;
    return real_.rename(from, to);
}

int FakeFileSystem::renameNoReplace(const std::string& from, const std::string& to) {
    if (const int error = enter(Op::renameNoReplace, from, to)) return error;
    return real_.renameNoReplace(from, to);
}

int FakeFileSystem::link(const std::string& existing, const std::string& newPath) {
    if (const int error = enter(Op::link, existing, newPath)) return error;
    return real_.link(existing, newPath);
}

int FakeFileSystem::unlink(const std::string& path) {
    if (const int error = enter(Op::unlink, path)) return error;
    return real_.unlink(path);
}

int FakeFileSystem::mkdir(const std::string& path, mode_t mode) {
    if (const int error = enter(Op::mkdir, path)) return error;
    return real_.mkdir(path, mode);
}

int FakeFileSystem::rmdir(const std::string& path) {
    if (const int error = enter(Op::rmdir, path)) return error;
    return real_.rmdir(path);
}

int FakeFileSystem::open(const std::string& path, int flags, mode_t mode, int& fd) {
    if (const int error = enter(Op::open, path)) return error;
    return real_.open(path, flags, mode, fd);
}

int FakeFileSystem::listFolder(const std::string& path, std::vector<std::string>& names) {
    if (const int error = enter(Op::listFolder, path)) return error;
    return real_.listFolder(path, names);
}

// Only an exact folder match counts as a pretended mount point. A path below one falls through to
// the real answer.
bool FakeFileSystem::isMountPoint(const std::string& path) {
    for (const auto& mount : mounts_)
        if (mount.folder == path) return true;
    return real_.isMountPoint(path);
}

std::optional<std::string> FakeFileSystem::mountPointOf(const std::string& folder) {
    // A pretended mount holding the folder is answered before the real file system is asked.
    if (const Mount* mount = mountHolding(folder)) return mount->folder;
    return real_.mountPointOf(folder);
}

}  // namespace quorvanta::platform
