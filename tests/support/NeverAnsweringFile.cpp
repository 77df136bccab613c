/*
 * Serves a tiny FUSE file system from /dev/fuse on its own thread: mount opens the device, mounts
 * it with that descriptor in the options, and starts serve, which reads one request at a time and
 * replies by its unique id. Lookups, attributes, opens and the folder listing are answered at
 * once. Reads of the file go into a map with their arrival time and are answered with EIO once
 * answerAfter has passed, or all together when the loop ends. The destructor detaches the mount,
 * sets stop_ for the loop to see within one 50 ms poll, joins the thread and closes the device.
 */
#include "tests/support/NeverAnsweringFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <string_view>
#include <vector>

namespace quorvanta::test {
namespace {

// The only two node ids this file system answers for; GETATTR on any other id gets ENOENT.
constexpr std::uint64_t kRoot = FUSE_ROOT_ID;
constexpr std::uint64_t kFile = 2;
// Room for the largest request the kernel sends with the max_write below.
constexpr std::size_t kRequestBytes = 64 * 1024;
// Sent to the kernel in the INIT reply; it bounds the payload of write requests so that every
// request fits in kRequestBytes.
constexpr std::uint32_t kMaxWrite = 4096;

// Sends the answer to request `unique`: `error` (a negative errno) or the payload.
void reply(int device, std::uint64_t unique, int error, const void* payload = nullptr, std::size_t size = 0) {
    fuse_out_header header{};
    // The length counts header and payload together and must equal the bytes handed to the one
    // write below.
    header.len = static_cast<std::uint32_t>(sizeof header + size);
    header.error = error;
    header.unique = unique;
    // Header and payload go out in a single write, since each write to the device is taken as one
    // whole reply.
    std::vector<char> bytes(sizeof header + size);
    std::memcpy(bytes.data(), &header, sizeof header);
    if (size > 0) std::memcpy(bytes.data() + sizeof header, payload, size);
    // A request the kernel gave up on (its reader was killed) refuses the answer: nothing to do.
    while (::write(device, bytes.data(), bytes.size()) < 0 && errno == EINTR) {}
}

template <class Payload>
void reply(int device, std::uint64_t unique, const Payload& payload) {
    // Sends a fixed-size struct as the payload with error 0.
    reply(device, unique, 0, &payload, sizeof payload);
}

fuse_attr attributes(std::uint64_t node) {
    fuse_attr attr{};
    attr.ino = node;
    // The root is a folder everyone may list; the file is read-only for all, and its size stays 0
    // from the zeroed struct.
    attr.mode = node == kRoot ? (S_IFDIR | 0755) : (S_IFREG | 0444);
    attr.nlink = node == kRoot ? 2 : 1;
    attr.blksize = 4096;
    return attr;
}

// The folder's entries from `offset` on, as many as fit in `room` bytes.
std::string listing(std::uint64_t offset, std::size_t room, const std::string& name) {
    const struct {
        std::uint64_t node;
        std::string_view name;
        std::uint32_t type;
    } entries[] = {{kRoot, ".", DT_DIR}, {kRoot, "..", DT_DIR}, {kFile, name, DT_REG}};
    std::string bytes;
    for (std::uint64_t i = offset; i < std::size(entries); ++i) {
        const std::size_t start = bytes.size();
        // Each record is the fixed dirent header plus the name, rounded up to a multiple of 8: "."
        // takes 24 + 1 = 25 bytes, rounded to 32.
        const std::size_t size = FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET + entries[i].name.size());
        // An entry that does not fit is left out whole; the kernel asks again from its offset.
        if (start + size > room) break;
        fuse_dirent dirent{};
        dirent.ino = entries[i].node;
        dirent.off = i + 1;
        dirent.namelen = static_cast<std::uint32_t>(entries[i].name.size());
        dirent.type = entries[i].type;
        bytes.append(reinterpret_cast<const char*>(&dirent), FUSE_NAME_OFFSET);
        bytes.append(entries[i].name);
        // Pads the name with zero bytes up to the aligned record size.
        bytes.resize(start + size, '\0');
    }
    return bytes;
}

}  // namespace

std::string NeverAnsweringFile::mount(const std::string& folder, const std::string& name,
                                      std::chrono::seconds answerAfter) {
    // O_CLOEXEC keeps the device out of programs the tests start.
    device_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device_ < 0) return std::string("/dev/fuse: ") + std::strerror(errno);
    // fd names the connection that serves this mount, rootmode is the octal S_IFDIR of the root,
    // and user_id and group_id are the caller's own ids.
    const std::string options = "fd=" + std::to_string(device_) +
                                ",rootmode=40000,user_id=" + std::to_string(::getuid()) +
                                ",group_id=" + std::to_string(::getgid());
    if (::mount("quorvanta-test", folder.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        const std::string why = std::string("mounting a FUSE file system: ") + std::strerror(errno);
        ::close(device_);
        device_ = -1;
        return why;
    }
    folder_ = folder;
    name_ = name;
    answerAfter_ = answerAfter;
    // The thread starts only after the fields it reads are set.
    server_ = std::thread([this] { serve(); });
    return {};
}

NeverAnsweringFile::~NeverAnsweringFile() {
    // Never mounted, or the mount failed: nothing to undo.
    if (device_ < 0) return;
    // Out of sight first; closing the device then fails whatever still asks.
    ::umount2(folder_.c_str(), MNT_DETACH);
    // serve sees the flag within one 50 ms poll round.
    stop_ = true;
    server_.join();
    ::close(device_);
}

void NeverAnsweringFile::serve() {
    using Clock = std::chrono::steady_clock;
    std::map<std::uint64_t, Clock::time_point> held;  // reads not answered yet, by request, since when
    std::vector<char> buffer(kRequestBytes);
    // With all false, only reads held at least answerAfter_ get EIO; with true, every one does.
    // With answerAfter 2 s and a read held at t = 0, a pass at t = 1.95 s skips it and the first
    // pass from t = 2 s answers it.
    const auto answerHeld = [&](bool all) {
        for (auto it = held.begin(); it != held.end();) {
            if (!all && Clock::now() - it->second < answerAfter_) {
                ++it;
                continue;
            }
            reply(device_, it->first, -EIO);
            it = held.erase(it);
        }
    };
    while (!stop_) {
        answerHeld(false);
        pollfd ready{device_, POLLIN, 0};
        // The 50 ms limit means stop_ and the held reads are looked at even when no request comes.
        if (::poll(&ready, 1, 50) <= 0) continue;
        const ssize_t n = ::read(device_, buffer.data(), buffer.size());
        // These errors leave no request to handle; the next round tries again.
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == ENOENT)) continue;
        // Any other failed or short read, as after the connection ends, stops serving.
        if (n < static_cast<ssize_t>(sizeof(fuse_in_header))) break;  // unmounted
        fuse_in_header in{};
        std::memcpy(&in, buffer.data(), sizeof in);
        const char* body = buffer.data() + sizeof in;
        const bool known = in.nodeid == kRoot || in.nodeid == kFile;
        switch (in.opcode) {
            case FUSE_INIT: {
                fuse_init_in init{};
                // Copies no more than the request carried, so a shorter init body leaves the rest
                // zero.
                std::memcpy(&init, body, std::min(sizeof init, static_cast<std::size_t>(n) - sizeof in));
                fuse_init_out out{};
                out.major = FUSE_KERNEL_VERSION;
                // Replies with the lower of the kernel's minor version and the one this header
                // knows.
                out.minor = std::min<std::uint32_t>(init.minor, FUSE_KERNEL_MINOR_VERSION);
                out.max_write = kMaxWrite;
                out.time_gran = 1;
                reply(device_, in.unique, out);
                break;
            }
            case FUSE_LOOKUP: {
                // The lookup body is the NUL-terminated name; only name_ directly under the root
                // resolves.
                if (in.nodeid != kRoot || std::string_view(body) != name_) {
                    reply(device_, in.unique, -ENOENT);
                    break;
                }
                fuse_entry_out out{};
                out.nodeid = kFile;
                out.attr = attributes(kFile);
                reply(device_, in.unique, out);
                break;
            }
            case FUSE_GETATTR: {
                if (!known) {
                    reply(device_, in.unique, -ENOENT);
                    break;
                }
                fuse_attr_out out{};
                out.attr = attributes(in.nodeid);
                reply(device_, in.unique, out);
                break;
            }
            case FUSE_OPENDIR:
            case FUSE_OPEN: {
                // Only opens of the file are counted, not of the folder.
                if (in.opcode == FUSE_OPEN) ++opens_;
                fuse_open_out out{};
                out.fh = in.nodeid;
                out.open_flags = in.opcode == FUSE_OPEN ? FOPEN_DIRECT_IO : 0;  // every read reaches us
                reply(device_, in.unique, out);
                break;
            }
            case FUSE_READDIR: {
                fuse_read_in request{};
                // A READDIR request carries its offset and room in the same struct as a read.
                std::memcpy(&request, body, sizeof request);
                const std::string entries = listing(request.offset, request.size, name_);
                reply(device_, in.unique, 0, entries.data(), entries.size());
                break;
            }
            case FUSE_READ:
                ++reads_;
                // No reply: the reading process waits until answerHeld answers this id.
                held.emplace(in.unique, Clock::now());
                break;
            // An interrupt for a held read does not release it; it keeps waiting for the time
            // limit.
            case FUSE_FORGET:
            case FUSE_BATCH_FORGET:
            case FUSE_INTERRUPT:
                break;  // answered by no reply
            case FUSE_FLUSH:
            case FUSE_RELEASE:
            case FUSE_RELEASEDIR:
                // Flush and release succeed with an empty reply.
                reply(device_, in.unique, 0);
                break;
            default:
                // Every other request is refused as not implemented.
                reply(device_, in.unique, -ENOSYS);
                break;
        }
    }
    // Once the loop ends, every read still held gets EIO instead of waiting on a closing device.
    answerHeld(true);
}

}  // namespace quorvanta::test
