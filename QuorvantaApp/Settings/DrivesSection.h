// The settings' "Drives and folders" section, its rows in order: the sources editor over the
// section's own source draft (with the application model, so network drives show their scan
// status) and the include-only field; "Apply changes", enabled while the draft can be applied
// (canApply), which commits the draft once; the hint under it (applyHint); one DriveRow per
// offline volume of the model, in the model's order; the disk-image switch ("indexDiskImages",
// false when absent) and the catalog switch ("keepOffline", true when absent), both read and
// written in the settings store and following their keys, so a value written elsewhere moves
// them; and the hint about unplugged drives.
//
// The draft is made with the section, over the drives the model's candidate provider lists then,
// and reads them again each time the section is shown anew and after each mount or unmount the
// model handled (the draft keeps the edits of the drives still present). It follows the stored
// sources itself (SourceDraft.h), so a choice saved elsewhere is never undone by "Apply changes".
//
// Threads: main thread. The model and the presenter must outlive the section.
#pragma once

#include "QuorvantaApp/Settings/SettingsForm.h"
#include "QuorvantaApp/Settings/StoredDefault.h"
#include "QuorvantaApp/Widgets/CoalescedRefresh.h"
#include "QuorvantaApp/Widgets/VolumeFollower.h"
#include "platform/notify/Connection.h"

#include <memory>
#include <vector>

class QCheckBox;
class QPushButton;
class QVBoxLayout;

namespace quorvanta::app {

class AppModel;
class DialogPresenter;
class DriveRow;
class IncludeOnlyField;
class SourceCommitTarget;
class SourceDraft;
class SourcesEditor;
class ToneLabel;

class DrivesSection final : public QWidget {
public:
    DrivesSection(AppModel& model, DialogPresenter& dialogs, QWidget* parent = nullptr);
    ~DrivesSection() override;

    SourceDraft& draft() const { return *draft_; }
    SourcesEditor* editor() const { return editor_; }
    IncludeOnlyField* includeOnly() const { return includeOnly_; }
    QPushButton* applyButton() const { return apply_; }
    ToneLabel* applyHint() const { return applyHint_; }
    std::vector<DriveRow*> driveRows() const { return driveRows_; }
    QCheckBox* diskImages() const { return diskImages_; }
    QCheckBox* keepOffline() const { return keepOffline_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void readDrives();
    void refresh();

    AppModel& model_;
    DialogPresenter& dialogs_;
    const std::unique_ptr<SourceCommitTarget> target_;
    const std::unique_ptr<SourceDraft> draft_;
    const StoredDefault<bool> diskImagesStored_;
    const StoredDefault<bool> keepOfflineStored_;
    SourcesEditor* editor_;
    IncludeOnlyField* includeOnly_;
    QPushButton* apply_;
    ToneLabel* applyHint_;
    QVBoxLayout* driveList_;
    std::vector<DriveRow*> driveRows_;
    QCheckBox* diskImages_;
    QCheckBox* keepOffline_;
    bool shownBefore_ = false;

    // Last: the links go first, so no redraw starts while the rest goes.
    CoalescedRefresh refresh_{this, [this] { refresh(); }};
    VolumeFollower volumes_{refresh_};
    std::vector<platform::Connection> storeLinks_;
    platform::Connection drivesLink_;
};

}  // namespace quorvanta::app
