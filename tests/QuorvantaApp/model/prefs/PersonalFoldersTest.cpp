/*
 * Checks how SourceConfig::personalFolders() finds the personal folders under a fake home, and
 * what a first start with an empty store gives. PersonalHome builds a temporary tree, writes an
 * optional user-dirs.dirs, and points HOME and XDG_CONFIG_HOME at it. The first test runs one case
 * per layout: no file, localised or absolute values, escaped quotes, disabled or missing keys,
 * absent folders, files in place of folders and duplicate targets. Results are compared in a fixed
 * key order and must be existing directories. The second test builds Prefs on an empty
 * MemorySettings and checks that each default is empty or built in, that a system-disk source
 * defaults to the personal folders found, and that nothing is stored.
 */
#include "QuorvantaApp/model/prefs/Prefs.h"
#include "QuorvantaApp/model/prefs/SourceConfig.h"

#include "tests/QuorvantaApp/model/prefs/PrefsPrinters.h"
#include "tests/support/EnvOverride.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvanta::app {
namespace {

namespace fs = std::filesystem;
using quorvanta::test::EnvOverride;
using quorvanta::test::TempDir;

// A home folder with the given folders (and files) in a temporary folder, its user-dirs.dirs
// written when there is one ("@TMP@" in it standing for the temporary folder), HOME and
// XDG_CONFIG_HOME pointing at them while it lives.
class PersonalHome {
public:
    // dir_ is declared before home_ and config_, so the temporary folder exists when their
    // initialisers read its path.
    PersonalHome(const std::optional<std::string>& userDirs, const std::vector<std::string>& folders,
             const std::vector<std::string>& files = {})
        : home_("HOME", (dir_ / "home").string()), config_("XDG_CONFIG_HOME", (dir_ / "config").string()) {
        // The home folder is always made, even when no case lists folders inside it.
        fs::create_directories(dir_ / "home");
        for (const auto& folder : folders) fs::create_directories(dir_ / folder);
        // Files hold just "x"; a case can put a file where a folder is expected, such as
        // "home/Desktop".
        for (const auto& file : files) dir_.write(file, "x");
        if (!userDirs) return;
        std::string text = *userDirs;
        // Only the first "@TMP@" is replaced; 5 is its length.
        if (const auto at = text.find("@TMP@"); at != std::string::npos) text.replace(at, 5, dir_.path().string());
        // The file goes under config/, the folder XDG_CONFIG_HOME points at.
        dir_.write("config/user-dirs.dirs", text);
    }
    // A folder under the temporary folder as personalFolders() gives it: no leading "/".
    std::string relative(std::string_view below) const { return (dir_ / below).relative_path().string(); }

private:
    TempDir dir_;
    EnvOverride home_;
    EnvOverride config_;
};

TEST(PersonalFolders, FollowTheUserDirectories) {
    struct Case {
        std::string name;
        std::optional<std::string> userDirs;  // none: no file at all
        std::vector<std::string> folders;     // made below the temporary folder
        std::vector<std::string> files;
        std::vector<std::string> expected;  // below the temporary folder
    };
    const std::string all =
        "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
        "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_VIDEOS_DIR=\"$HOME/Videos\"\n"
        "XDG_MUSIC_DIR=\"$HOME/Music\"\nXDG_PICTURES_DIR=\"$HOME/Pictures\"\n";
    // "home/Movies" is made but never expected, so that name is not taken as a personal folder.
    const std::vector<std::string> english = {"home/Pictures",  "home/Music",     "home/Videos", "home/Movies",
                                              "home/Downloads", "home/Documents", "home/Desktop"};
    // Results follow this key order whatever the order in the file: for example, the absolute
    // Music value comes after Desktop, and Musik comes after Videos.
    const std::vector<std::string> inOrder = {"home/Desktop", "home/Documents", "home/Downloads",
                                              "home/Videos",  "home/Music",     "home/Pictures"};
    // The localised case makes Documents too, so a named "Dokumente" must win over the English
    // name; "$HOME/" drops Desktop although home/Desktop exists; two keys naming Media give it
    // once.
    const Case cases[] = {
        {"no file: the English names, in order", std::nullopt, english, {}, inOrder},
        {"every key as the desktop writes it", all, english, {}, inOrder},
        {"localised names",
         "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
         {"home/Dokumente", "home/Documents", "home/Bilder", "home/Music"},
         {},
         {"home/Dokumente", "home/Music", "home/Bilder"}},
        {"an absolute value",
         "XDG_MUSIC_DIR=\"@TMP@/elsewhere/Musik\"\n",
         {"elsewhere/Musik", "home/Music", "home/Desktop"},
         {},
         {"home/Desktop", "elsewhere/Musik"}},
        {"an escaped quote",
         "XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\"\n",
         {"home/My \"Pics\""},
         {},
         {"home/My \"Pics\""}},
        {"a disabled entry",
         "XDG_DESKTOP_DIR=\"$HOME/\"\n",
         {"home/Desktop", "home/Documents"},
         {},
         {"home/Documents"}},
        {"a missing key takes the English name",
         "XDG_MUSIC_DIR=\"$HOME/Musik\"\n",
         {"home/Musik", "home/Videos"},
         {},
         {"home/Videos", "home/Musik"}},
        {"a listed folder that does not exist", all, {"home/Music"}, {}, {"home/Music"}},
        {"a file is no folder", std::nullopt, {"home/Music"}, {"home/Desktop"}, {"home/Music"}},
        {"two keys naming one folder",
         "XDG_VIDEOS_DIR=\"$HOME/Media\"\nXDG_MUSIC_DIR=\"$HOME/Media\"\n",
         {"home/Media", "home/Pictures"},
         {},
         {"home/Media", "home/Pictures"}},
    };
    for (const auto& c : cases) {
        // A fresh PersonalHome per case gives each one its own temporary tree and environment, and
        // the previous one is gone by the next turn of the loop.
        PersonalHome home(c.userDirs, c.folders, c.files);
        std::vector<std::string> expected;
        // Expected paths go through relative() because the temporary path changes on every run.
        for (const auto& below : c.expected) expected.push_back(home.relative(below));
        const auto folders = SourceConfig::personalFolders();
        EXPECT_EQ(folders, expected) << c.name;
        // Each entry must be non-empty, have no leading "/", and name an existing directory once
        // "/" is put in front.
        for (const auto& folder : folders)
            EXPECT_TRUE(!folder.empty() && folder.front() != '/' && fs::is_directory("/" + folder))
                << c.name << ": " << folder;
    }
}

// A first start: nothing stored, a home with only some personal folders.
TEST(PersonalFolders, FirstStartOnAnEmptyStore) {
    // With no user-dirs.dirs, the English names apply, and only Documents and Music of those
    // exist.
    PersonalHome home(std::nullopt, {"home/Documents", "home/Music", "home/Movies"});
    platform::MemorySettings store;
    Prefs prefs(store);
    EXPECT_EQ(prefs.categories(), Category::defaults());
    for (const auto& category : prefs.categories()) EXPECT_EQ(category.name, "") << category.id;
    EXPECT_TRUE(prefs.sources().empty());
    EXPECT_FALSE(prefs.configured());
    EXPECT_EQ(prefs.includeOnly(), "");
    EXPECT_TRUE(prefs.hiddenVolumes().empty());
    EXPECT_TRUE(prefs.contentFolders().empty());

    // With true as the second argument, the default source is enabled but not whole and lists the
    // found personal folders; Movies is left out.
    EXPECT_EQ(prefs.source("uuid-of-the-system-disk", true),
              (SourceConfig{.enabled = true,
                            .whole = false,
                            .folders = {home.relative("home/Documents"), home.relative("home/Music")},
                            .rescan = {}}));
    // With false, any key gets a disabled, whole source with no folders and no rescan.
    for (const char* key : {"uuid-of-the-system-disk", "uuid-2", "/media/u/X"})
        EXPECT_EQ(prefs.source(key, false),
                  (SourceConfig{.enabled = false, .whole = true, .folders = {}, .rescan = {}}))
            << key;
    // Asking for a default does not make the key known.
    EXPECT_FALSE(prefs.isKnown("uuid-of-the-system-disk"));
    EXPECT_TRUE(store.data(Prefs::sourcesKey) == std::nullopt) << "asking for defaults stores nothing";
}

}  // namespace
}  // namespace quorvanta::app
