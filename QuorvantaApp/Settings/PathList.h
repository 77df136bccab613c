// The folder lists of the settings window ("Excluded folders", the content-search folders): one
// line per path, in order, with the path cut in the middle when it is too long and a "minus.circle"
// button at the right; optionally the "folder" glyph in front. The list only shows: a press on a
// line's button hands its path to `remove`, and the section writes its list and shows it again.
//
// Threads: main thread.
#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QVBoxLayout;

namespace quorvanta::app {

class DialogPresenter;

// Asks for several folders at once, starting in the home folder, the chooser titled `message` with
// "Add" on its confirm button; none when the user cancelled.
std::optional<std::vector<std::string>> askForFolders(DialogPresenter& dialogs, const std::string& message,
                                                      QWidget* parent);

// Adds the chosen folders that `list` does not hold yet (exact comparison of the bytes), in the
// chooser's order, once each; true when one was added.
bool appendNewFolders(std::vector<std::string>& list, const std::vector<std::string>& chosen);

class PathList final : public QWidget {
public:
    static constexpr int kSpacing = 6;

    PathList(bool withGlyph, std::function<void(const std::string&)> remove, QWidget* parent = nullptr);

    // Shows `paths`; lines are made again only when the list differs from the one shown.
    void setPaths(const std::vector<std::string>& paths);
    const std::vector<std::string>& paths() const { return paths_; }
    // The remove button of the line at `index` in paths().
    QAbstractButton* removeButton(std::size_t index) const { return buttons_.at(index); }

private:
    const bool withGlyph_;
    const std::function<void(const std::string&)> remove_;
    QVBoxLayout* lines_;
    std::vector<std::string> paths_;
    std::vector<QAbstractButton*> buttons_;
};

}  // namespace quorvanta::app
