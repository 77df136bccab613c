// The settings' "Updates" section: "Version <version>" ("development" for a build without one) with
// "Check for updates …", which always reacts (Updates::check); the automatic-check switch, always
// disabled because this build has no updater, showing Updates::automatic (off: no check runs on
// its own); and the hint that says how new versions arrive.
//
// Threads: main thread. The updates object must outlive the section.
#pragma once

#include "QuorvantaApp/Settings/SettingsForm.h"

#include <string>

class QCheckBox;
class QLabel;
class QPushButton;

namespace quorvanta::app {

class ToneLabel;
class Updates;

class UpdatesSection final : public QWidget {
public:
    // `version`: the build's version; empty: none.
    UpdatesSection(Updates& updates, const std::string& version, QWidget* parent = nullptr);

    QLabel* versionLabel() const { return version_; }
    QPushButton* checkButton() const { return check_; }
    QCheckBox* automaticSwitch() const { return automatic_; }
    ToneLabel* hint() const { return hint_; }

private:
    QLabel* version_;
    QPushButton* check_;
    QCheckBox* automatic_;
    ToneLabel* hint_;
};

}  // namespace quorvanta::app
