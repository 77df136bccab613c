// The settings' "Search inside file contents" section: the folders whose text files and PDFs are
// read into the content index (Prefs::contentFolders, stored under "contentFolders"), each with
// its remove button; "Add folder …" (several at once, a folder already listed skipped) and "Turn
// off and delete index"; the indexer's status line; the explanation.
//
// "Turn off and delete index" is enabled unless there are no folders and no indexed file; it calls
// AppModel::clearContentIndex. Adding or removing a folder only changes the list: the model picks
// it up on its own schedule. The status line (contentStatus) shows only while files are indexed or
// the indexer reads: while it reads, "Reading files … <n> indexed so far"; else "<n> files indexed
// · index size <size>". The count is a plain number, without grouping. Above it, in orange, the
// content index's condition (maintenance::contentNotice of AppModel::contentHealth) while there is
// one to tell: content search not available, or a damaged index being built again or built again.
// The section redraws when the folder list or the model's counters change.
//
// Threads: main thread. The model and the presenter must outlive the section.
#pragma once

#include "QuorvantaApp/Settings/SettingsForm.h"
#include "QuorvantaApp/Widgets/CoalescedRefresh.h"

#include <cstdint>
#include <optional>
#include <string>

class QPushButton;

namespace quorvanta::app {

class AppModel;
class DialogPresenter;
class PathList;
class ToneLabel;

// The status line for the counters; none when nothing is indexed and the indexer is idle.
std::optional<std::string> contentStatus(std::int64_t files, std::uint64_t bytes, bool busy);

class ContentSection final : public QWidget {
public:
    ContentSection(AppModel& model, DialogPresenter& dialogs, QWidget* parent = nullptr);
    ~ContentSection() override;

    PathList* list() const { return list_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* clearButton() const { return clear_; }
    ToneLabel* status() const { return status_; }
    ToneLabel* notice() const { return notice_; }
    ToneLabel* explanation() const { return explanation_; }

private:
    void add();
    void remove(const std::string& path);
    void refresh();

    AppModel& model_;
    DialogPresenter& dialogs_;
    PathList* list_;
    QPushButton* add_;
    QPushButton* clear_;
    ToneLabel* status_;
    ToneLabel* notice_;
    ToneLabel* explanation_;
    CoalescedRefresh refresh_{this, [this] { refresh(); }};
};

}  // namespace quorvanta::app
