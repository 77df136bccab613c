// DuplicatesView: the content of the duplicate-finder window. From the top: the title, a sentence
// on what the finder does, the controls (the volumes to search, the stages, and Search or Cancel),
// one progress row per stage, the summary of the result with its two exports, and the groups.
//
// Everything it shows is the DupModel's (and the application model's volume list); it holds no
// state of its own. The volume boxes list the volumes that are not offline catalogs; each time the
// content comes on screen with no volume ticked, it ticks every one that is neither scanning nor
// offline. Nothing can be changed during a run.
//
// The groups are one QTreeView over a DupGroupModel, painted by a DupGroupDelegate, every group
// collapsed at first: a new result is one reset of that model, a keeper change only announces the
// rows it changed. A click on a member row makes it its group's keeper; its context menu shows
// the file in the file manager, copies its path, or makes it the keeper.
//
// Return presses Search while it can be pressed. Exports ask for the file through the presenter's
// save chooser and report a refusal with its alert.
//
// Threads: main thread. The models, the presenter and the desktop services must outlive the view.
#pragma once

#include "QuorvantaApp/Widgets/CoalescedRefresh.h"
#include "QuorvantaApp/Widgets/VolumeFollower.h"
#include "QuorvantaApp/model/reports/DupModel.h"
#include "QuorvantaCore/observe/Signal.h"

#include <QWidget>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QTreeView;

namespace quorvanta::app {

class AppModel;
class DesktopServices;
class DialogPresenter;
class DupGroupModel;
class ToneText;

// The volumes a window ticks when it has none ticked: those neither scanning nor offline.
std::set<std::string> readyVolumeIDs(const DupModel::Volumes& volumes);

class DuplicatesView final : public QWidget {
public:
    static constexpr int kMinimumWidth = 860;
    static constexpr int kMinimumHeight = 560;
    static constexpr int kStageTitleWidth = 240;
    static constexpr int kBarWidth = 220;

    DuplicatesView(DupModel& model, AppModel& app, DialogPresenter& dialogs, DesktopServices& desktop,
                   QWidget* parent = nullptr);
    ~DuplicatesView() override;

    // What a test reads and presses.
    std::vector<QCheckBox*> volumeBoxes() const;
    QCheckBox* stageBox(audio::DupStage stage) const { return stageBoxes_.at(stage); }
    QPushButton* searchButton() const { return search_; }
    QPushButton* cancelButton() const { return cancel_; }
    QWidget* progressRows() const { return progress_; }
    // A stage's progress row, its bar and its status text.
    QWidget* progressRow(audio::DupStage stage) const { return rows_.at(stage).row; }
    QProgressBar* progressBar(audio::DupStage stage) const { return rows_.at(stage).bar; }
    QLabel* progressStatus(audio::DupStage stage) const { return rows_.at(stage).status; }
    QWidget* summaryRow() const { return summaryRow_; }
    QLabel* summaryText() const { return summary_; }
    ToneText* messageText() const { return message_; }
    QPushButton* exportCsvButton() const { return exportCsv_; }
    QPushButton* exportM3uButton() const { return exportM3u_; }
    QTreeView* groupList() const { return list_; }
    DupGroupModel* groupModel() const { return groups_; }
    // The context menu of a member row; null for any other row.
    std::unique_ptr<QMenu> memberMenu(const QModelIndex& index);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct ProgressRowWidgets {
        QWidget* row = nullptr;
        QProgressBar* bar = nullptr;
        QLabel* status = nullptr;
    };

    void refresh();
    void syncVolumeBoxes();
    void memberClicked(const QModelIndex& index);
    void exportList(bool csv);

    DupModel& model_;
    AppModel& app_;
    DialogPresenter& dialogs_;
    DesktopServices& desktop_;

    QWidget* volumeColumn_;
    std::vector<std::pair<std::shared_ptr<VolumeState>, QCheckBox*>> volumeBoxes_;
    std::map<audio::DupStage, QCheckBox*> stageBoxes_;
    QPushButton* search_;
    QPushButton* cancel_;
    QWidget* progress_;
    std::map<audio::DupStage, ProgressRowWidgets> rows_;
    QWidget* summaryRow_;
    QLabel* summary_;
    ToneText* message_;
    QPushButton* exportCsv_;
    QPushButton* exportM3u_;
    QTreeView* list_;
    DupGroupModel* groups_;
    bool groupsChanged_ = true;

    CoalescedRefresh refresh_;
    // Last: dropped first, so no observer runs into a view being destroyed.
    VolumeFollower volumes_{refresh_};
    std::vector<core::Connection> links_;
};

}  // namespace quorvanta::app
