/*
 * Checks VolumeID's hashing, naming and resume rules, plus its probes of a real temporary folder.
 * The hashes are FNV-1a over raw bytes, and the exclusion and configuration hashes built on them
 * ignore list order. Snapshot files are named inside the data directory, and the resume rule
 * weighs file system type, event-log identity and snapshot age. The table-driven resume cases pass
 * a ResumeProbe, so the type, the current log and the clock are fixed. The folder tests use the
 * path overload, which looks those up itself. Event-log identities come from a provider that a
 * test installs for its own scope and removes afterwards.
 */
#include "QuorvantaCore/index/VolumeID.h"

#include "platform/events/EventLogIdentity.h"
#include "platform/volumes/ByUUID.h"
#include "platform/volumes/FsTypeSets.h"
#include "tests/support/TempDir.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

namespace quorvanta::core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Resume = VolumeID::Resume;

// Each expected value is a fixed 64-bit result. The empty string hashes to the FNV-1a offset
// basis, because no byte is mixed into it.
TEST(VolumeID, HashesBytesWithFnv1a) {
    const std::pair<std::string, std::uint64_t> cases[] = {
        {"", 0xcbf29ce484222325ULL},
        {"a", 0xaf63dc4c8601ec8cULL},
        {"/", 0xaf63a24c860189feULL},
        {"\xff\xfe", 0x0a99c807b6f645b0ULL},  // not UTF-8: hashed as it is
        {"v2|14695981039346656037||flac;mp3", 0x417ea59156caffc3ULL},
    };
    for (const auto& [text, hash] : cases) EXPECT_EQ(VolumeID::fnv(text), hash) << text;
    // Building the string with an explicit length of 3 keeps the embedded NUL; as a plain C
    // string, "a\0b" would end at the NUL and hash like "a".
    EXPECT_NE(VolumeID::fnv(std::string("a\0b", 3)), VolumeID::fnv("a")) << "a NUL byte is hashed too";
}

TEST(VolumeID, ExclusionHashIgnoresOrder) {
    EXPECT_EQ(VolumeID::exclHash({}), VolumeID::fnv(""));
    // The list is sorted and joined with "\n" before hashing, so either order gives fnv("/a\n/b"),
    // and the empty list gives fnv("").
    EXPECT_EQ(VolumeID::exclHash({"/b", "/a"}), VolumeID::fnv("/a\n/b"));
    EXPECT_EQ(VolumeID::exclHash({"/a", "/b"}), VolumeID::fnv("/a\n/b"));
    // Byte order, which is code point order for UTF-8: "Z" before "a", "z" before "é".
    EXPECT_EQ(VolumeID::exclHash({"/a", "/Z"}), VolumeID::fnv("/Z\n/a"));
    // The sort compares bytes as unsigned: 'z' is 0x7a and the two-byte name starts with 0xc3, so
    // "/z" comes first.
    EXPECT_EQ(VolumeID::exclHash({"/\xc3\xa9", "/z"}), VolumeID::fnv("/z\n/\xc3\xa9"));
}

TEST(VolumeID, ConfigurationHashFollowsEveryListButNotTheirOrder) {
    // This is the decimal form of the empty list's exclusion hash, the same value that fnv("")
    // gives, and it appears as text in the configuration string below.
    EXPECT_EQ(VolumeID::exclHash({}), 14695981039346656037ULL);
    // The string hashed is "v2|", then the exclusion hash in decimal, "|", the sorted scopes
    // joined by "\n", "|", and the sorted extensions joined by ";". For no excludes, no scopes and
    // {"mp3", "flac"} that gives "v2|14695981039346656037||flac;mp3".
    EXPECT_EQ(VolumeID::configHash({}, {}, {"mp3", "flac"}), VolumeID::fnv("v2|14695981039346656037||flac;mp3"));
    EXPECT_EQ(VolumeID::configHash({"/x", "/y"}, {"/s2", "/s1"}, {"b", "a"}),
              VolumeID::configHash({"/y", "/x"}, {"/s1", "/s2"}, {"a", "b"}));
    EXPECT_EQ(VolumeID::configHash({"/x"}, {"/s1", "/s2"}, {"a"}),
              VolumeID::fnv("v2|" + std::to_string(VolumeID::exclHash({"/x"})) + "|/s1\n/s2|a"));
    // An exclusion enters the string only as its hash, while a scope enters as text, so the two
    // strings differ.
    EXPECT_NE(VolumeID::configHash({"/x"}, {}, {}), VolumeID::configHash({}, {"/x"}, {}))
        << "moving a value from the scopes to the excludes must change the hash";
    // As an extension, "x" yields "...||x"; as a scope it yields "...|x|", so the field separators
    // keep the lists apart.
    EXPECT_NE(VolumeID::configHash({}, {}, {"x"}), VolumeID::configHash({}, {"x"}, {}));
}

TEST(VolumeID, NamesSnapshotsByIdentifierAndRootHash) {
    // The name is the identifier, "-", fnv of the root in lower-case hex, and ".idx". fnv("/") is
    // af63a24c860189fe, as in the hash cases.
    EXPECT_EQ(VolumeID::snapshotPath("U", "/", fs::path("/d")), "/d/U-af63a24c860189fe.idx");
    EXPECT_EQ(VolumeID::snapshotPath("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", "/", fs::path("/d")),
              "/d/0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0-af63a24c860189fe.idx");
    // An identifier that already ends in a hash-like suffix is kept whole and gets a second
    // suffix.
    EXPECT_EQ(VolumeID::snapshotPath("path-af63a24c860189fe", "/", fs::path("/d")),
              "/d/path-af63a24c860189fe-af63a24c860189fe.idx");

    // The hash has no zero padding.
    std::string root;
    // The loop looks for a root whose hash is below 2^60, so at most 15 hex digits. A name padded
    // to 16 digits would then show a leading zero.
    for (int i = 0; root.empty(); ++i)
        if (VolumeID::fnv("/r" + std::to_string(i)) < (1ULL << 60)) root = "/r" + std::to_string(i);
    const auto name = fs::path(VolumeID::snapshotPath("U", root, fs::path("/d"))).filename().string();
    std::smatch digits;
    // The pattern allows only 1 to 15 digits, so a zero-padded 16-digit name fails to match.
    ASSERT_TRUE(std::regex_match(name, digits, std::regex("U-([0-9a-f]{1,15})\\.idx"))) << name;
    EXPECT_EQ(std::stoull(digits[1], nullptr, 16), VolumeID::fnv(root));
    EXPECT_NE(digits[1].str().front(), '0');

    // Without a directory argument, the path falls inside directory().
    EXPECT_EQ(fs::path(VolumeID::snapshotPath("U", "/")).parent_path(), VolumeID::directory());
}

TEST(VolumeID, SnapshotNamesNeverLeaveTheirFolder) {
    const std::pair<std::string, std::string> cases[] = {
        {"../../etc/x", ".._.._etc_x"},
        {"/abs", "_abs"},
        {"a b\\c", "a_b_c"},
        {std::string("a\0b", 3), "a_b"},
        {"\xc3\xa9t\xc3\xa9", "__t__"},
        {"..", ".."},  // "..-<hash>.idx" is an ordinary name
        {"", ""},
    };
    // Slashes, backslashes, blanks, NULs and every non-ASCII byte become '_', while dots stay, so
    // the file always lands in the given folder. For example, "../../etc/x" becomes ".._.._etc_x",
    // the two-byte letter becomes "__", and an empty identifier leaves the name starting with "-".
    for (const auto& [uuid, safe] : cases) {
        const fs::path path = VolumeID::snapshotPath(uuid, "/", fs::path("/d"));
        EXPECT_EQ(path.parent_path(), "/d") << uuid;
        EXPECT_EQ(path.filename(), safe + "-af63a24c860189fe.idx") << uuid;
    }
}

// The cases show the order of the rule. A network type always gives scheduled. Otherwise a current
// log that equals the saved one gives replay while the snapshot is younger than seven days. A
// different or missing saved log gives no resume. With no current log, the type alone decides:
// reconcile for reconcile types, and none for the rest.
TEST(VolumeID, ResumeRule) {
    // A fixed clock makes each age exact. 604,800 s (seven days) is the first age refused, and
    // 604,799 s still replays.
    const auto now = std::chrono::system_clock::time_point{} + 20'000h;
    struct Case {
        const char* fsType;
        const char* currentLog;
        const char* savedLog;
        std::chrono::seconds age;
        std::optional<Resume> expected;
    };
    const Case cases[] = {
        {"nfs", "LOG-B", "LOG-A", 24h * 90, Resume::scheduled},  // network wins, old and changed
        {"fuse.sshfs", "", "", 0s, Resume::scheduled},
        {"smb3", "LOG-A", "LOG-A", 1s, Resume::scheduled},
        {"smbfs", "", "", 24h * 400, Resume::scheduled},
        {"ext4", "LOG-A", "LOG-A", 24h * 6 + 23h, Resume::replay},
        {"ext4", "LOG-A", "LOG-A", 604'799s, Resume::replay},
        {"ext4", "LOG-A", "LOG-A", 604'800s, std::nullopt},
        {"ext4", "LOG-A", "LOG-A", -1h, Resume::replay},  // saved "in the future"
        {"ext4", "LOG-B", "LOG-A", 1s, std::nullopt},
        {"ext4", "LOG-A", "", 1s, std::nullopt},
        {"vfat", "LOG-A", "LOG-A", 1s, Resume::replay},  // an event log makes the type moot
        {"ext4", "", "LOG-A", 1s, Resume::reconcile},
        {"vfat", "", "", 1s, std::nullopt},
        {"tmpfs", "", "", 1s, std::nullopt},
        {"overlay", "", "", 1s, std::nullopt},
        {"fuse.gvfsd-fuse", "", "", 1s, std::nullopt},
        {"", "", "", 1s, std::nullopt},
    };
    for (const auto& c : cases) {
        SnapshotInfo snapshot;
        snapshot.fseUUID = c.savedLog;
        snapshot.savedAt = now - c.age;
        EXPECT_EQ(VolumeID::resume(snapshot, VolumeID::ResumeProbe{c.fsType, c.currentLog, now}), c.expected)
            << "type '" << c.fsType << "', log '" << c.currentLog << "' vs '" << c.savedLog << "', age "
            << c.age.count() << " s";
    }
    // With no log on either side and an empty snapshot, each of these local types falls back to
    // reconcile.
    for (const char* type : {"ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "zfs", "bcachefs", "exfat", "ntfs3",
                             "fuseblk", "hfsplus", "ntfs", "apfs", "hfs"})
        EXPECT_EQ(VolumeID::resume(SnapshotInfo{}, VolumeID::ResumeProbe{type, "", now}), Resume::reconcile) << type;

    SnapshotInfo ancient;
    ancient.fseUUID = "LOG-A";
    // The extreme saved times must give sensible results: the earliest possible time counts as too
    // old, and the latest counts as saved in the future, which still replays.
    ancient.savedAt = std::chrono::system_clock::time_point::min();
    EXPECT_EQ(VolumeID::resume(ancient, VolumeID::ResumeProbe{"ext4", "LOG-A", now}), std::nullopt);
    ancient.savedAt = std::chrono::system_clock::time_point::max();
    EXPECT_EQ(VolumeID::resume(ancient, VolumeID::ResumeProbe{"ext4", "LOG-A", now}), Resume::replay);
}

// Installs an event-log identity provider for the scope of a test.
class ProviderOverride {
public:
    explicit ProviderOverride(platform::EventLogIdentityProvider provider) {
        platform::setEventLogIdentityProvider(std::move(provider));
    }
    // Clearing the provider on destruction leaves later tests with no provider, so fseUUID gives
    // nullopt again.
    ~ProviderOverride() { platform::setEventLogIdentityProvider(nullptr); }
};

TEST(VolumeID, EventLogIdentityComesFromTheInstalledProvider) {
    quorvanta::test::TempDir dir;
    struct stat info {};
    ASSERT_EQ(stat(dir.path().c_str(), &info), 0);
    EXPECT_EQ(VolumeID::fseUUID(dir.path()), std::nullopt) << "Linux keeps no event log";

    int asked = 0;
    // The provider answers by device number, so only paths on the temporary folder's device get
    // "LOG-A".
    ProviderOverride provider([&](dev_t device) -> std::optional<std::string> {
        ++asked;
        if (device == info.st_dev) return "LOG-A";
        return std::nullopt;
    });
    EXPECT_EQ(VolumeID::fseUUID(dir.path()), "LOG-A");
    EXPECT_EQ(VolumeID::fseUUID((dir / "missing").string()), std::nullopt);
    // The missing path fails stat before the provider is reached, so only the first lookup counts.
    EXPECT_EQ(asked, 1) << "a path that cannot be stat'ed is not asked about";

    // The rule on the real folder: the identity decides unless the folder is on a network.
    SnapshotInfo snapshot;
    snapshot.fseUUID = "LOG-A";
    snapshot.savedAt = std::chrono::system_clock::now() - 1h;
    // The expectation depends on the folder's own file system: on a network it is scheduled,
    // whatever the identity says.
    const bool network = VolumeID::isNetworkPath(dir.path());
    EXPECT_EQ(VolumeID::resume(snapshot, dir.path().string()), network ? Resume::scheduled : Resume::replay);
    // A saved log that no longer matches gives no resume on a local folder.
    snapshot.fseUUID = "LOG-OLD";
    EXPECT_EQ(VolumeID::resume(snapshot, dir.path().string()),
              network ? std::optional(Resume::scheduled) : std::nullopt);
}

TEST(VolumeID, ProbesALocalFolder) {
    quorvanta::test::TempDir dir;
    const auto type = VolumeID::fsType(dir.path());
    EXPECT_FALSE(type.empty());
    EXPECT_EQ(VolumeID::fsType((dir / "missing").string()), "");
    EXPECT_FALSE(VolumeID::isNetworkPath((dir / "missing").string()));
    EXPECT_FALSE(VolumeID::isReachable((dir / "missing").string()));
    if (!platform::isNetworkFsType(type)) {
        EXPECT_FALSE(VolumeID::isReachable(dir.path())) << "a local root is not reachable as a network root";
        // The snapshot is empty, so no log matches and only the type decides: reconcile for a type
        // in the reconcile set, none otherwise.
        const auto expected = platform::isReconcileFsType(type) ? std::optional(Resume::reconcile) : std::nullopt;
        EXPECT_EQ(VolumeID::resume(SnapshotInfo{}, dir.path().string()), expected) << type;
    }
    EXPECT_TRUE(VolumeID::isNetwork("nfs4"));
    EXPECT_FALSE(VolumeID::isNetwork("ext4"));

    EXPECT_EQ(VolumeID::uuid((dir / "missing").string()), std::nullopt);
    // Not every file system has a UUID; when one is given, it must pass the same identifier check
    // that snapshot names rely on.
    if (const auto uuid = VolumeID::uuid(dir.path())) {
        EXPECT_TRUE(platform::isSafeVolumeIdentifier(*uuid)) << *uuid;
    }
}

TEST(VolumeID, DataDirectoryIsPrivateAndNamedAfterTheApplication) {
    const fs::path expected = fs::path(std::getenv("XDG_DATA_HOME")) / "Quorvanta";
    // The folder is removed first, so directory() must create it and not merely find it.
    fs::remove_all(expected);
    EXPECT_EQ(VolumeID::directory(), expected);
    EXPECT_TRUE(fs::is_directory(expected));
    struct stat info {};
    ASSERT_EQ(stat(expected.c_str(), &info), 0);
    // Only the owner's read, write and search bits may be set.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace quorvanta::core
