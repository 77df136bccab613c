// JunkReportView: the content of the drive clean-up report window. From the top: the title, a
// sentence on what is counted, the status line (a spinner and "Calculating …" while a count runs,
// else the total of files and bytes, or "No system junk found.") with the export at its right, and
// one section per volume with junk, in the model's order, one line per kind: the kind ("Other" for
// junk no name explains, "Trash folders (.Trash-UID, .Trashes)" for the Trash folders on drives,
// whose kind is ".Trashes" in the model and the export), its files and its size.
//
// It counts anew (JunkModel::refresh with the application's volumes) each time it comes on screen.
// While a count runs the earlier result stays shown, and so does the export when there is one to
// write. The export asks for the file through the presenter's save chooser and reports a refusal
// with its alert.
//
// Threads: main thread. The models and the presenter must outlive the view.
#pragma once

#include "QuorvantaApp/Widgets/CoalescedRefresh.h"
#include "QuorvantaApp/model/reports/JunkModel.h"

#include <QWidget>

#include <cstdint>
#include <string>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace quorvanta::app {

class AppModel;
class DialogPresenter;
class Spinner;

class JunkReportView final : public QWidget {
public:
    static constexpr int kMinimumWidth = 520;
    static constexpr int kMinimumHeight = 380;
    static constexpr int kFilesWidth = 120;
    static constexpr int kSizeWidth = 90;

    JunkReportView(JunkModel& model, AppModel& app, DialogPresenter& dialogs, QWidget* parent = nullptr);
    ~JunkReportView() override;

    // A kind as the list shows it: "Other" for the kind no name explains, the Trash folders by the
    // names Linux gives them, else as stored.
    static std::string kindLabel(const std::string& kind);
    // The status line's total: "Total: 1,234 files · 5.6 MB".
    static std::string total(const JunkModel::PerVolume& perVolume);

    // What a test reads and presses.
    QLabel* statusText() const { return status_; }
    Spinner* spinner() const { return spinner_; }
    QPushButton* exportButton() const { return export_; }
    QTreeWidget* list() const { return list_; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    JunkModel& model_;
    AppModel& app_;
    DialogPresenter& dialogs_;
    Spinner* spinner_;
    QLabel* status_;
    QPushButton* export_;
    QTreeWidget* list_;
    JunkModel::PerVolume shown_;
    bool listed_ = false;
    CoalescedRefresh refresh_;
};

}  // namespace quorvanta::app
