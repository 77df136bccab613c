// Alerts for every window: a message, an informative text and buttons, shown modally; the answer
// is the button the user chose. The texts arrive as the user reads them (through core::tr at the
// caller); an alert without buttons gets one, core::tr("OK"). The first button is the default
// (Return); Escape chooses the cancel button, the last one unless the alert names another, and an
// alert closed without a choice counts as that button too.
//
// Save choosers ask where a file goes (chooseSaveFile).
//
// QtDialogs shows a QMessageBox and a QFileDialog; ScriptedDialogs stands in for tests, answering from a script and
// keeping what it was shown.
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

    // The titles shown: the buttons, or core::tr("OK") alone when there are none.
    std::vector<std::string> titles() const;
    // The index Escape chooses among titles().
    std::size_t cancelIndex() const;
};

// A save chooser: the file name it proposes, its file-type filter as Qt writes one ("CSV (*.csv)";
// the first pattern's extension is added to a name typed without one) and the line that tells the
// user what is written, shown as the dialog's title.
struct SaveChoice {
    std::string proposedName;
    std::string filters;
    std::string message;

    friend bool operator==(const SaveChoice&, const SaveChoice&) = default;
};

// The extension of the first "*.ext" pattern of `filters` ("csv" for "CSV (*.csv)"); empty when
// it names none.
std::string defaultSuffix(const std::string& filters);

class DialogPresenter {
public:
    virtual ~DialogPresenter() = default;
    // Shows `alert` over `parent` (none: over no window) and returns the index of the chosen button
    // among alert.titles().
    virtual std::size_t alert(const Alert& alert, QWidget* parent = nullptr) = 0;
    // Asks where to save a file, modally over `parent`: the chosen path, or none when the user
    // cancelled.
    virtual std::optional<std::string> chooseSaveFile(const SaveChoice& choice, QWidget* parent = nullptr) = 0;
};

class QtDialogs final : public DialogPresenter {
public:
    std::size_t alert(const Alert& alert, QWidget* parent = nullptr) override;
    // A QFileDialog in save mode with the filter and its default suffix.
    std::optional<std::string> chooseSaveFile(const SaveChoice& choice, QWidget* parent = nullptr) override;
};

class ScriptedDialogs final : public DialogPresenter {
public:
    // Records the alert and answers with the next scripted index. Throws std::logic_error when the
    // script is used up or names a button the alert does not have, so a test learns of an alert it
    // did not expect.
    std::size_t alert(const Alert& alert, QWidget* parent = nullptr) override;

    std::deque<std::size_t> answers;  // the next answers, in order
    std::vector<Alert> shown;         // every alert, in order

    // Records the choice and answers with the next scripted path (none: cancelled). Throws
    // std::logic_error when the script is used up.
    std::optional<std::string> chooseSaveFile(const SaveChoice& choice, QWidget* parent = nullptr) override;

    std::deque<std::optional<std::string>> savePaths;  // the next save answers, in order
    std::vector<SaveChoice> saveChoices;               // every save chooser, in order
};

}  // namespace quorvanta::app
