// Settings kept in one JSON file, by default $XDG_CONFIG_HOME/Quorvanta/settings.json. The file is
// read once, when the store is made, and written whole and atomically after each change (file mode
// 0600, missing folders made with 0700). Keys the program does not know are kept when it is
// rewritten. A missing file simply has no values.
//
// A file that cannot be read (it cannot be opened or read, is a folder, is empty, is larger than
// kMaxFileBytes, is not JSON, is nested deeper than kMaxDepth, or holds no object at the top) is
// never overwritten: every key reads as absent, and the first change moves the file aside before a
// new one is written, as "settings.json.unreadable", or "settings.json.unreadable-2", "-3" … when
// that name is taken, never replacing an earlier kept copy. So is a file in which a value is read
// as another kind than it holds ("localAPI": "yes" read as true or false): the value reads as
// absent and is left out of the new file, while the kept copy holds it as the user wrote it. Such
// a value found only after the file was rewritten stays in the file, as other unknown values do.
// problem() tells what was wrong (the first thing found); keptAside() where the file went, and the
// observers of observeKeptAside() are told once when it moves. When it cannot be moved, nothing is
// written and the write fails.
//
// Write failures leave the values in memory, which stay the truth for this run; the next change
// tries to write the whole file again. lastWriteError() tells what went wrong.
//
// Threads: as Settings. The kept-aside notice is posted to the observer's executor.
#pragma once

#include "platform/settings/Settings.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace quorvanta::platform {

// What was wrong with a settings file.
struct SettingsProblem {
    enum class Kind {
        cannotRead,   // it could not be opened or read: `error`
        folder,       // a folder stands at its path
        empty,        // it holds no bytes
        tooLarge,     // it is larger than FileSettings::kMaxFileBytes
        notJSON,      // `detail`: the parser's message
        tooDeep,      // it is nested deeper than FileSettings::kMaxDepth
        notAnObject,  // it is JSON, but holds no object at the top
        otherKind,    // the value of `detail` (a key) is not of the kind `wanted`
    };
    Kind kind = Kind::cannotRead;
    std::error_code error;
    std::string detail;
    SettingKind wanted = SettingKind::boolean;

    friend bool operator==(const SettingsProblem&, const SettingsProblem&) = default;
};

class FileSettings final : public Settings {
public:
    static constexpr int kMaxDepth = 64;
    static constexpr std::uint64_t kMaxFileBytes = 64u << 20;
    static constexpr std::string_view kKeptAsideSuffix = ".unreadable";

    // The default settings file; empty when there is no home folder to put it in (then nothing is
    // written).
    static std::filesystem::path defaultPath();

    explicit FileSettings(std::filesystem::path path = defaultPath());

    const std::filesystem::path& path() const { return path_; }
    // The error of the last write, or none when it succeeded.
    std::error_code lastWriteError() const;
    // The first thing found wrong with the file: when it was read, or by a read since.
    std::optional<SettingsProblem> problem() const;
    // Where the file that could not be read was moved; none until it was.
    std::optional<std::filesystem::path> keptAside() const;
    // Calls `callback` on `executor` once the file has been moved aside (never when it had been
    // before the call).
    Connection observeKeptAside(Executor& executor, std::function<void()> callback);

protected:
    void persist(const nlohmann::json& values) override;
    void readAsOtherKind(std::string_view key, SettingKind wanted, const nlohmann::json& value) const override;

private:
    std::error_code write(const nlohmann::json& values);
    std::error_code moveAside();

    const std::filesystem::path path_;
    mutable std::mutex writeMutex_;  // guards everything below
    bool unreadable_ = false;        // the file on disk is still the one read, and must be kept
    bool rewritten_ = false;         // the file on disk is one this store wrote
    std::optional<SettingsProblem> problem_;
    std::optional<std::filesystem::path> keptAside_;
    std::error_code lastWriteError_;
    NotificationCenter notices_;
};

// The process-wide store as its file store (standardSettings() is the same object).
FileSettings& standardFileSettings();

}  // namespace quorvanta::platform
