// Alerts for every window: a message, an informative text and buttons, shown modally; the answer
// is the button the user chose. The texts arrive as the user reads them (through core::tr at the
// caller); an alert without buttons gets one, core::tr("OK"). The first button is the default
// (Return); Escape chooses the cancel button, the last one unless the alert names another, and an
// alert closed without a choice counts as that button too.
//
// A folder chooser asks for folders to add, several at once; a save chooser asks where a file goes
// (chooseSaveFile). A chooser opens where the user last confirmed the chooser of the same title in
// this run; the first time (or once that folder is gone) a folder chooser opens at its request's
// `startAt` and a save chooser in the home folder, never in the process's working folder. Neither
// opens in the kernel's folders (platform::isKernelFolder): there it opens in the home folder. Their lists
// tell a file's type by its name alone, never by reading it: a file such as /proc/kmsg answers a
// read only when the kernel has something to say, and the window would wait for it.
//
// QtDialogs shows a QMessageBox and a QFileDialog; ScriptedDialogs stands in for tests, answering
// from a script and keeping what it was shown.
//
// Threads: main thread.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace quorvanta::app {

struct Alert {
    enum class Style { informational, warning, critical };

    Style style = Style::warning;
    std::string message;
    std::string informative;
    std::vector<std::string> buttons;
    std::optional<std::size_t> cancel;  // none: the last button
    std::string title;                  // the window's title; empty: the application's name

    // The titles shown: the buttons, or core::tr("OK") alone when there are none.
    std::vector<std::string> titles() const;
    // The index Escape chooses among titles().
    std::size_t cancelIndex() const;
    // The window's title as shown: `title`, or the application's name.
    std::string windowTitle() const;
};

// A folder chooser that takes several folders at once. It opens at `startAt` (see above), its window is titled
// `message` and its confirm button reads `confirm`. Hidden folders stay hidden unless the user
// shows them.
struct FolderRequest {
    std::string message;
    std::string confirm;
    std::string startAt;
};

// A save chooser: the file name it proposes, its file-type filter as Qt writes one ("CSV (*.csv)";
// the first pattern's extension is added to a name typed without one), the line that tells the
// user what is written, shown in the dialog under the file name, and the dialog's title.
struct SaveChoice {
    std::string proposedName;
    std::string filters;
    std::string message;
    std::string title;

    friend bool operator==(const SaveChoice&, const SaveChoice&) = default;
};

// The extension of the first "*.ext" pattern of `filters` ("csv" for "CSV (*.csv)"); empty when
// it names none.
std::string defaultSuffix(const std::string& filters);

// The texts of a destructive confirmation (DialogPresenter::confirmDestructive).
struct DestructiveRequest {
    std::string title;
    std::string message;
    std::string button;
};

class DialogPresenter {
public:
    virtual ~DialogPresenter() = default;
    // Shows `alert` over `parent` (none: over no window) and returns the index of the chosen button
    // among alert.titles().
    virtual std::size_t alert(const Alert& alert, QWidget* parent = nullptr) = 0;

    // An alert with a check box under its texts, unticked when shown: the chosen button (as alert
    // answers) and whether the box was ticked when the alert closed.
    struct CheckedChoice {
        std::size_t button = 0;
        bool checked = false;
    };
    virtual CheckedChoice alertWithCheckBox(const Alert& alert, const std::string& checkBox,
                                            QWidget* parent = nullptr) = 0;
    // Sounds the desktop's alert beep (a refused key).
    virtual void beep() = 0;
    // Asks for one or more folders (see FolderRequest) over `parent`; the chosen folders' absolute
    // paths in the order the chooser gives them, or none when the user cancelled.
    virtual std::optional<std::vector<std::string>> chooseFolders(const FolderRequest& request,
                                                                  QWidget* parent = nullptr) = 0;
    // Asks where to save a file, modally over `parent`: the chosen path, or none when the user
    // cancelled.
    virtual std::optional<std::string> chooseSaveFile(const SaveChoice& choice, QWidget* parent = nullptr) = 0;
    // Asks before an action that cannot be undone: `title` over `message`, with the action's
    // destructive button titled `button` and core::tr("Cancel"), which Return and Escape choose.
    // True only when the user chose the destructive button.
    virtual bool confirmDestructive(const DestructiveRequest& request, QWidget* parent = nullptr) = 0;
};

class QtDialogs final : public DialogPresenter {
public:
    std::size_t alert(const Alert& alert, QWidget* parent = nullptr) override;
    CheckedChoice alertWithCheckBox(const Alert& alert, const std::string& checkBox,
                                    QWidget* parent = nullptr) override;
    void beep() override;
    // Qt's own (non-native) file dialog in folder mode, its list and tree views switched to
    // extended selection, since no native dialog chooses several folders. Paths keep the file
    // system's bytes.
    std::optional<std::vector<std::string>> chooseFolders(const FolderRequest& request,
                                                          QWidget* parent = nullptr) override;
    // Qt's own (non-native) QFileDialog in save mode with the filter and its default suffix, and
    // the choice's message as a line of text under its fields (a native dialog has no place for
    // it).
    std::optional<std::string> chooseSaveFile(const SaveChoice& choice, QWidget* parent = nullptr) override;
    // A warning box whose action button has the destructive role, Cancel its default.
    bool confirmDestructive(const DestructiveRequest& request, QWidget* parent = nullptr) override;
};

class ScriptedDialogs final : public DialogPresenter {
public:
    // Records the alert and answers with the next scripted index. Throws std::logic_error when the
    // script is used up or names a button the alert does not have, so a test learns of an alert it
    // did not expect.
    std::size_t alert(const Alert& alert, QWidget* parent = nullptr) override;

    std::deque<std::size_t> answers;  // the next answers, in order
    std::vector<Alert> shown;         // every alert, in order

    // Records the alert in `shown` and its box's title in `checkBoxes`, and answers with the next
    // scripted button and the next scripted tick (unticked when none is scripted).
    CheckedChoice alertWithCheckBox(const Alert& alert, const std::string& checkBox,
                                    QWidget* parent = nullptr) override;
    // Counts the beep.
    void beep() override { ++beeps; }

    std::deque<bool> ticks;               // whether the next check boxes are ticked, in order
    std::vector<std::string> checkBoxes;  // the title of every check box shown, in order
    int beeps = 0;
    // Records the request and answers with the next scripted folders (none: cancelled). Throws
    // std::logic_error when that script is used up.
    std::optional<std::vector<std::string>> chooseFolders(const FolderRequest& request,
                                                          QWidget* parent = nullptr) override;

    std::deque<std::optional<std::vector<std::string>>> folderAnswers;  // the next answers, in order
    std::vector<FolderRequest> folderRequests;                          // every request, in order
    // Records the choice and answers with the next scripted path (none: cancelled). Throws
    // std::logic_error when the script is used up.
    std::optional<std::string> chooseSaveFile(const SaveChoice& choice, QWidget* parent = nullptr) override;

    std::deque<std::optional<std::string>> savePaths;  // the next save answers, in order
    std::vector<SaveChoice> saveChoices;               // every save chooser, in order

    // Records the request and answers with the next scripted choice. Throws std::logic_error when
    // that script is used up.
    bool confirmDestructive(const DestructiveRequest& request, QWidget* parent = nullptr) override;

    std::deque<bool> confirmations;                   // the next choices (true: the destructive button)
    std::vector<DestructiveRequest> destructiveShown;  // every request, in order
};

}  // namespace quorvanta::app
