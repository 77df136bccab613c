// SettingsView: the content of the settings window, one grouped form (SettingsForm.h) in a
// scrolling area. Its preferred size is 600 × 860, no taller than the screen it is on leaves room
// for (less the window's frame); a shorter window scrolls.
//
// The sections have a fixed order: General; Drives and folders; Search inside file contents;
// Delete and rename; the local API section, which the shell makes (Setup::localApi); Categories
// above the results; Excluded folders; Updates. Each is placed into its slot (placeSection), so
// the order holds whichever is made first; a slot left empty takes no room.
//
// General, its rows in order:
//   - "Keyboard shortcut": the recorder (HotKeyRecorder) and "Reset". The recorder's `began`
//     releases the global hot key, `ended` registers the stored combination again (its answer is
//     not used), `picked` is setHotkey. Reset is setHotkey with the default combination and is
//     disabled while the shortcut is that combination;
//   - the hot key's message, in red, only while there is one;
//   - "Language": "System", then the supported languages by their own names; a pick sets the
//     language object's choice (which stores it); the window's language root then builds the view
//     anew, and the new one starts with no message;
//   - "Appearance": System, Light, Dark, stored under "appearance"; a pick applies it at once;
//     opening the window applies nothing;
//   - "“Kind” column": Description, Badge, stored under "kindStyle", which the results table follows;
//   - the hidden-files switch: the model's showJunk, whose setter stores it and searches again.
//
// The other sections are files of their own: DrivesSection, ContentSection, TrashSection, the
// categories editor (CategoriesEditor) under its title, ExcludedSection and UpdatesSection.
//
// The stored values ("appearance" "system", "kindStyle" "badge", "keepOffline" true, "confirmTrash"
// true when absent) are read and written in the model's settings store directly (StoredDefault.h);
// the pickers follow their keys, so a value written elsewhere moves them. The hot key and its
// message are the view's own state, made once with the view: the combination stored when it is
// made (HotKeyCombo::load) and no message; only setHotkey changes them.
//
// Threads: main thread. The model, its main queue and the appearance setting must outlive the view.
#pragma once

#include "QuorvantaApp/Settings/SetHotkey.h"
#include "QuorvantaApp/Settings/StoredDefault.h"
#include "QuorvantaApp/Widgets/CoalescedRefresh.h"
#include "platform/notify/Connection.h"

#include <QScrollArea>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quorvanta::app {

class AppModel;
class AppearanceSetting;
class DialogPresenter;
class HotKeyRecorder;
class Updates;

class SettingsView final : public QScrollArea {
public:
    static constexpr int kWidth = 600;
    static constexpr int kHeight = 860;
    // What the preferred height leaves of the screen for the window's frame.
    static constexpr int kFrameAllowance = 64;
    static constexpr int kPadding = 20;
    static constexpr int kSectionSpacing = 22;

    enum class Section {
        general,
        drivesAndFolders,
        contentSearch,
        deleteAndRename,
        localApi,
        categories,
        excludedFolders,
        updates,
    };
    static constexpr std::size_t kSectionCount = 8;

    struct Setup {
        AppModel& model;
        // The shell's hot-key callback: registers the stored combination and answers how it went.
        HotkeyRegistrar onHotkey;
        // Makes the local API section, placed as the fifth; none: the slot stays empty.
        std::function<std::unique_ptr<QWidget>()> localApi = {};
        // Releases the global hot key while the recorder records; none: HotKey::unregister.
        std::function<void()> releaseHotKey = {};
        // Applies a picked appearance; null: the shared one (AppearanceSetting::apply).
        AppearanceSetting* appearance = nullptr;
        // Asks for folders and confirms deleting a catalog; null: Qt's dialogs.
        DialogPresenter* dialogs = nullptr;
        // "Check for updates …"; null: Updates::shared().
        Updates* updates = nullptr;
        // The build's version shown under "Updates"; empty: "development".
        std::string version = {};
    };

    explicit SettingsView(Setup setup, QWidget* parent = nullptr);
    ~SettingsView() override;

    QSize sizeHint() const override;

    // The stored values.
    const StoredDefault<std::string>& appearance() const { return appearance_; }
    const StoredDefault<std::string>& kindStyle() const { return kindStyle_; }
    const StoredDefault<bool>& keepOffline() const { return keepOffline_; }
    const StoredDefault<bool>& confirmTrash() const { return confirmTrash_; }

    const HotkeyState& hotkey() const { return hotkey_; }
    void setHotkey(const HotKeyCombo& combo);

    // The widget in a section's slot; null while the slot is empty.
    QWidget* section(Section which) const { return sections_[static_cast<std::size_t>(which)]; }

    // For the tests: the General section's controls.
    HotKeyRecorder* recorder() const { return recorder_; }
    QPushButton* resetButton() const { return reset_; }
    QLabel* hotkeyMessage() const { return message_; }
    QComboBox* languagePicker() const { return language_; }
    QComboBox* appearancePicker() const { return appearancePicker_; }
    QComboBox* kindPicker() const { return kindPicker_; }
    QCheckBox* hiddenFiles() const { return hiddenFiles_; }

private:
    // Puts `content` into the slot of `which`, below the filled slots before it.
    void placeSection(Section which, QWidget* content);
    QWidget* buildGeneral();
    void showHotkey();
    void refresh();

    AppModel& model_;
    std::unique_ptr<DialogPresenter> ownDialogs_;
    const HotkeyRegistrar onHotkey_;
    const std::function<void()> releaseHotKey_;
    AppearanceSetting* const appearanceSetting_;
    const StoredDefault<std::string> appearance_;
    const StoredDefault<std::string> kindStyle_;
    const StoredDefault<bool> keepOffline_;
    const StoredDefault<bool> confirmTrash_;
    HotkeyState hotkey_;

    QVBoxLayout* column_ = nullptr;
    std::array<QWidget*, kSectionCount> sections_{};
    HotKeyRecorder* recorder_ = nullptr;
    QPushButton* reset_ = nullptr;
    QLabel* message_ = nullptr;
    QComboBox* language_ = nullptr;
    QComboBox* appearancePicker_ = nullptr;
    QComboBox* kindPicker_ = nullptr;
    QCheckBox* hiddenFiles_ = nullptr;

    // Last: the links go first, so no redraw starts while the rest goes.
    CoalescedRefresh refresh_{this, [this] { refresh(); }};
    std::vector<platform::Connection> storeLinks_;
};

}  // namespace quorvanta::app
