// The settings' "Excluded folders" section: the folders the index leaves out, one line each with
// its remove button, and "Add folder …", which asks for several folders at once and appends those
// not listed yet (a folder already listed is skipped). The list is read from "excludedPaths" when
// the section is made; every add or remove writes the section's whole list back there as a text
// list. The running index is not touched: the model reads the key when it starts.
//
// Threads: main thread. The store and the presenter must outlive the section.
#pragma once

#include "QuorvantaApp/Settings/SettingsForm.h"

#include <string>
#include <vector>

class QPushButton;

namespace quorvanta::platform {
class Settings;
}

namespace quorvanta::app {

class DialogPresenter;
class PathList;

class ExcludedSection final : public QWidget {
public:
    ExcludedSection(platform::Settings& store, DialogPresenter& dialogs, QWidget* parent = nullptr);

    const std::vector<std::string>& excluded() const { return excluded_; }
    PathList* list() const { return list_; }
    QPushButton* addButton() const { return add_; }

private:
    void add();
    void remove(const std::string& path);
    void store();

    platform::Settings& store_;
    DialogPresenter& dialogs_;
    std::vector<std::string> excluded_;
    PathList* list_;
    QPushButton* add_;
};

}  // namespace quorvanta::app
