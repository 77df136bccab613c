#include "platform/settings/FileSettings.h"

#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/PrivateFolder.h"
#include "platform/fs/RenameNoReplace.h"
#include "platform/fs/XdgDirs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <variant>

namespace quorvanta::platform {
namespace {

// How many kept copies may stand beside the file before a new one is refused.
constexpr int kMaxKeptCopies = 1000;
constexpr std::string_view kKeptAsideNotice = "keptAside";

struct Loaded {
    nlohmann::json values = nlohmann::json::object();
    std::optional<SettingsProblem> problem;  // none: missing or readable
};

struct TooDeep {};

SettingsProblem problemOf(SettingsProblem::Kind kind, std::error_code error = {}, std::string detail = {}) {
    SettingsProblem problem;
    problem.kind = kind;
    problem.error = error;
    problem.detail = std::move(detail);
    return problem;
}

// The parser's message without its "[json.exception.parse_error.101] " tag.
std::string parserMessage(const nlohmann::json::exception& error) {
    std::string text = error.what();
    if (text.starts_with('[')) {
        const auto close = text.find("] ");
        if (close != std::string::npos) text.erase(0, close + 2);
    }
    return text;
}

// Reads the whole file. A missing file gives no problem and no bytes.
std::variant<std::string, SettingsProblem> readWhole(const std::filesystem::path& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return std::string();
        return problemOf(SettingsProblem::Kind::cannotRead, {errno, std::generic_category()});
    }
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        return problemOf(SettingsProblem::Kind::folder);
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const std::error_code error(errno, std::generic_category());
            close(fd);
            return problemOf(SettingsProblem::Kind::cannotRead, error);
        }
        if (bytes.size() + static_cast<std::size_t>(got) > FileSettings::kMaxFileBytes) {
            close(fd);
            return problemOf(SettingsProblem::Kind::tooLarge);
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    if (bytes.empty()) return problemOf(SettingsProblem::Kind::empty);
    return bytes;
}

// Where the first NUL byte is, told as the parser tells a place: "parse error at line 3, column 7: …".
std::string nulDetail(std::string_view bytes, std::size_t at) {
    const std::string_view before = bytes.substr(0, at);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t lineStart = before.rfind('\n');
    const std::size_t column = at - (lineStart == std::string_view::npos ? 0 : lineStart + 1) + 1;
    return "parse error at line " + std::to_string(line) + ", column " + std::to_string(column) +
           ": a NUL byte, which JSON text never holds";
}

Loaded load(const std::filesystem::path& path) {
    Loaded loaded;
    if (path.empty()) return loaded;
    auto read = readWhole(path);
    if (auto* problem = std::get_if<SettingsProblem>(&read)) {
        loaded.problem = std::move(*problem);
        return loaded;
    }
    const std::string& bytes = std::get<std::string>(read);
    if (bytes.empty()) return loaded;  // missing
    // The parser takes a NUL byte for the end of its input, so JSON followed by a NUL and anything
    // at all would read as valid: the file is read whole or refused.
    if (const std::size_t nul = bytes.find('\0'); nul != std::string::npos) {
        loaded.problem = problemOf(SettingsProblem::Kind::notJSON, {}, nulDetail(bytes, nul));
        return loaded;
    }
    try {
        auto values = nlohmann::json::parse(bytes, [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
            if ((event == nlohmann::json::parse_event_t::object_start ||
                 event == nlohmann::json::parse_event_t::array_start) &&
                depth >= FileSettings::kMaxDepth)
                throw TooDeep{};
            return true;
        });
        if (!values.is_object()) {
            loaded.problem = problemOf(SettingsProblem::Kind::notAnObject);
            return loaded;
        }
        loaded.values = std::move(values);
    } catch (const nlohmann::json::exception& error) {
        loaded.problem = problemOf(SettingsProblem::Kind::notJSON, {}, parserMessage(error));
    } catch (const TooDeep&) {
        loaded.problem = problemOf(SettingsProblem::Kind::tooDeep);
    }
    return loaded;
}

}  // namespace

std::filesystem::path FileSettings::defaultPath() {
    const auto config = xdgConfigHome();
    if (config.empty()) return {};
    return config / "Quorvanta" / "settings.json";
}

FileSettings::FileSettings(std::filesystem::path path) : path_(std::move(path)) {
    auto loaded = load(path_);
    unreadable_ = loaded.problem.has_value();
    problem_ = std::move(loaded.problem);
    resetStored(std::move(loaded.values));
}

std::error_code FileSettings::lastWriteError() const {
    std::lock_guard lock(writeMutex_);
    return lastWriteError_;
}

std::optional<SettingsProblem> FileSettings::problem() const {
    std::lock_guard lock(writeMutex_);
    return problem_;
}

std::optional<std::filesystem::path> FileSettings::keptAside() const {
    std::lock_guard lock(writeMutex_);
    return keptAside_;
}

Connection FileSettings::observeKeptAside(Executor& executor, std::function<void()> callback) {
    return notices_.observe(kKeptAsideNotice, executor, std::move(callback));
}

void FileSettings::readAsOtherKind(std::string_view key, SettingKind wanted, const nlohmann::json& value) const {
    // Reads are const to their callers; what they find out about the file is the store's own
    // state (a FileSettings is never made const).
    auto& self = const_cast<FileSettings&>(*this);
    std::lock_guard lock(self.writeMutex_);
    if (!self.problem_) {
        SettingsProblem problem = problemOf(SettingsProblem::Kind::otherKind, {}, std::string(key));
        problem.wanted = wanted;
        self.problem_ = std::move(problem);
    }
    if (self.rewritten_) return;  // the file on disk is ours and keeps the value as it is
    // The user's file: kept whole before the first write, which leaves the value out.
    if (self.dropStored(key, value)) self.unreadable_ = true;
}

void FileSettings::persist(const nlohmann::json& values) {
    bool movedAside = false;
    {
        std::lock_guard lock(writeMutex_);
        const bool wasUnreadable = unreadable_;
        lastWriteError_ = write(values);
        movedAside = wasUnreadable && !unreadable_;
    }
    if (movedAside) notices_.post(kKeptAsideNotice);
}

std::error_code FileSettings::moveAside() {
    FileSystem& files = realFileSystem();
    const std::string base = path_.string() + std::string(kKeptAsideSuffix);
    for (int copy = 1; copy <= kMaxKeptCopies; ++copy) {
        const std::string aside = copy == 1 ? base : base + "-" + std::to_string(copy);
        const int error = renameNoReplace(files, path_.string(), aside);
        if (error == 0) {
            keptAside_ = aside;
            return {};
        }
        if (error == ENOENT) return {};  // gone meanwhile: nothing left to keep
        if (error != EEXIST) return {error, std::generic_category()};
    }
    return std::make_error_code(std::errc::file_exists);
}

std::error_code FileSettings::write(const nlohmann::json& values) {
    if (path_.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
    if (auto error = makePrivateFolders(path_.parent_path())) return error;
    if (unreadable_) {
        // Keep the bytes the user may want back before a new file takes their place.
        if (auto error = moveAside()) return error;
        unreadable_ = false;
    }
    // Names on Linux need not be UTF-8; invalid bytes are written as U+FFFD instead of failing.
    const auto text = values.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    auto error = writeFileAtomically(path_, text, 0600);
    if (!error) rewritten_ = true;
    return error;
}

FileSettings& standardFileSettings() {
    // Never destroyed: code running while static objects are torn down may still read settings.
    static FileSettings* const store = new FileSettings;
    return *store;
}

}  // namespace quorvanta::platform
