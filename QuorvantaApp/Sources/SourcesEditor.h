// The list of drives in which the user chooses what is indexed: per drive a row with its switch,
// for an enabled network drive its schedule row, for an enabled drive the choice between the
// whole drive and chosen folders, the system disk's warning when it is indexed whole, and the
// folder list with "Add folder …"; under the rows, in orange, the last refusal of a chosen folder.
//
// It edits a SourceDraft and never writes the preferences: each control reads the drive's drafted
// settings (SourceDraft::config) and writes them back whole (setConfig). The host commits the
// draft. With an application model (the settings), network drives show their scan status; the
// first-run chooser passes none. Folders are chosen through the dialog presenter (Pick.h).
//
// One row per drive of the draft, in its order, each following the draft's changes; the rows are
// made again when the draft's drive list changes.
//
// Threads: main thread. The draft, the model (when given) and the presenter must outlive the
// editor.
#pragma once

#include "QuorvantaApp/Widgets/CoalescedRefresh.h"
#include "QuorvantaApp/model/drives/Candidates.h"
#include "QuorvantaApp/model/prefs/SourceConfig.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QPushButton;
class QRadioButton;
class QAbstractButton;
class QVBoxLayout;

namespace quorvanta::app {

class AppModel;
class DialogPresenter;
class NetworkRescanRow;
class SourceDraft;
class ToneLabel;

class SourcesEditor final : public QWidget {
public:
    class Row;
    class FolderLine;

    static constexpr int kSpacing = 10;
    static constexpr int kRowSpacing = 6;
    static constexpr int kRowPadding = 10;
    static constexpr int kIndent = 20;
    static constexpr int kFolderSpacing = 3;
    static constexpr qreal kCornerRadius = 8;
    // The rows' ground: the text colour at this opacity.
    static constexpr qreal kGroundOpacity = 0.05;
    static constexpr qreal kNameSize = 13;
    static constexpr qreal kFolderSize = 12;
    static constexpr qreal kCaptionSize = 10;

    SourcesEditor(SourceDraft& draft, AppModel* model, DialogPresenter& dialogs, QWidget* parent = nullptr);
    ~SourcesEditor() override;

    std::vector<Row*> rows() const;
    // The last refusal of a chosen folder; empty for none (the line is hidden then).
    const std::string& message() const { return message_; }
    ToneLabel* messageLine() const { return messageLine_; }

    // Asks for folders for `candidate` and adds them (Pick.h); a cancelled chooser changes nothing.
    void pickFolders(const Candidate& candidate);

private:
    void makeRows();
    void refresh();
    void setMessage(std::string message);

    SourceDraft& draft_;
    AppModel* const model_;
    DialogPresenter& dialogs_;
    std::string message_;
    QVBoxLayout* list_;
    ToneLabel* messageLine_;
    CoalescedRefresh refresh_;
};

class SourcesEditor::Row final : public QWidget {
public:
    Row(SourcesEditor& editor, SourceDraft& draft, const Candidate& candidate, AppModel* model);

    const Candidate& candidate() const { return candidate_; }
    // Shows the drive's drafted settings.
    void sync();

    QCheckBox* enabledBox() const { return enabled_; }
    // Null for a drive that is not on the network.
    NetworkRescanRow* rescanRow() const { return rescan_; }
    // The option that indexes the whole drive (`whole` on) or only the listed folders.
    QRadioButton* option(bool whole) const { return whole ? wholeOn_ : wholeOff_; }
    QWidget* options() const { return options_; }
    QWidget* warning() const { return warning_; }
    QWidget* folderList() const { return folders_; }
    std::vector<FolderLine*> folderLines() const;
    QPushButton* addButton() const { return add_; }
    ToneLabel* emptyNote() const { return empty_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void edit(const std::function<void(SourceConfig&)>& change);
    void updateIcon();

    SourcesEditor& editor_;
    SourceDraft& draft_;
    const Candidate candidate_;
    QCheckBox* enabled_;
    NetworkRescanRow* rescan_ = nullptr;
    QWidget* rescanBox_ = nullptr;
    QWidget* options_;
    QRadioButton* wholeOff_;
    QRadioButton* wholeOn_;
    QWidget* warning_;
    QWidget* folders_;
    QVBoxLayout* folderLines_;
    QPushButton* add_;
    ToneLabel* empty_;
    std::vector<std::string> shownFolders_;
    bool foldersShown_ = false;
};

// One listed folder: its symbol, "/" and the path cut in the middle when it is too long, and the
// button that removes it (every entry equal to it); below, in caption size, which other listed
// folder already includes it, when one does (includedInHints).
class SourcesEditor::FolderLine final : public QWidget {
public:
    // `includedIn`: the hint under the folder; empty for none (the line is hidden then).
    FolderLine(const std::string& folder, const std::string& includedIn, QWidget* parent);

    const std::string& folder() const { return folder_; }
    // The text shown when there is room: "/" and the folder.
    QString fullText() const;
    QAbstractButton* removeButton() const { return remove_; }
    ToneLabel* includedInLine() const { return includedIn_; }

private:
    std::string folder_;
    QAbstractButton* remove_;
    ToneLabel* includedIn_;
};

}  // namespace quorvanta::app
