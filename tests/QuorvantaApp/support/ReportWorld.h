// What the report windows' tests share: an application model over drives in a temporary folder,
// whose volume indexes are given entries for files the test plants (written on disk, so that the
// duplicate finder can read them), plus the scripted presenter and desktop the windows ask.
// Include it before any Qt header (see ViewWorld.h).
#pragma once

#include "tests/QuorvantaApp/support/ViewWorld.h"

#include "QuorvantaApp/shell/DesktopServices.h"
#include "QuorvantaApp/shell/DialogPresenter.h"

#include <QString>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quorvanta::app::test {

// A shown text as the tests compare it.
inline std::string text(const QString& value) { return value.toStdString(); }

// One file below a volume's root: its relative path, size, content seed (equal seeds and sizes
// give twins), modification time and extra flags (FIDX_JUNK); `onDisk` false leaves it in the
// index only.
struct Planted {
    std::string path;
    std::uint64_t size = 2000;
    unsigned seed = 1;
    std::uint8_t flags = 0;
    std::uint32_t mtime = 1'700'000'000;
    bool onDisk = true;
};

// Writes the files under the volume's root and gives its index one entry per folder on their way
// and one per file. The volume stops scanning.
inline void plant(VolumeState& volume, const std::vector<Planted>& files) {
    namespace fs = std::filesystem;
    std::vector<IndexEntry> entries;
    std::map<std::string, std::uint32_t> folders;  // relative folder → entry index
    for (const Planted& file : files) {
        std::uint32_t parent = FIDX_NONE;
        std::string folder;
        std::size_t start = 0;
        for (std::size_t slash = file.path.find('/'); slash != std::string::npos;
             start = slash + 1, slash = file.path.find('/', start)) {
            folder = file.path.substr(0, slash);
            if (const auto found = folders.find(folder); found != folders.end()) {
                parent = found->second;
                continue;
            }
            entries.push_back(IndexEntry{file.path.substr(start, slash - start), parent, FIDX_FOLDER, 0, file.mtime});
            parent = static_cast<std::uint32_t>(entries.size());
            folders[folder] = parent;
        }
        entries.push_back(IndexEntry{file.path.substr(start), parent, file.flags, file.size, file.mtime});
        if (!file.onDisk) continue;
        const fs::path where = fs::path(volume.root()) / file.path;
        fs::create_directories(where.parent_path());
        std::string bytes(file.size, '\0');
        std::uint32_t x = file.seed * 2654435761u + 1;
        for (char& c : bytes) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(x);
        }
        std::ofstream(where, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    fill(volume, entries);
}

// An application model over drives named `names`, each a folder of the world's temporary folder.
struct ReportWorld {
    explicit ReportWorld(const std::vector<std::string>& names) {
        std::vector<DriveSpec> drives;
        for (const auto& name : names) {
            const auto root = world.dir / "drives" / name;
            std::filesystem::create_directories(root);
            drives.push_back({name, root.string(), false});
        }
        app = makeModel(world, drives);
    }

    VolumeState& volume(std::size_t position) const { return *app->volumes.get().at(position); }

    ModelWorld world;
    std::shared_ptr<AppModel> app;
    ScriptedDialogs dialogs;
    RecordingDesktopServices desktop;
};

}  // namespace quorvanta::app::test
