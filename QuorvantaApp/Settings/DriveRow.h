// One line of the "Drives and folders" section for a volume of the application model, in practice
// the catalog of a drive that is not connected: its glyph ("externaldrive.badge.xmark" while
// offline, else the internal or external drive), its name as it is, a status line and "Delete
// catalog …".
//
// The status line, offline: "not connected · <count> entries · as of <date>", the date in the
// interface language's abbreviated date and short time, "?" when the catalog has no date; online:
// "connected · <count> entries · <root>". Counts are grouped as the interface language groups them.
// "Delete catalog …" asks first (a destructive confirmation); only the confirmed answer calls
// AppModel::forgetCatalog, which takes the volume out of the list, so the section drops the row.
// The row redraws whenever the volume publishes a change.
//
// Threads: main thread. The model and the presenter must outlive the row; the row holds the volume.
#pragma once

#include "QuorvantaApp/Widgets/CoalescedRefresh.h"
#include "QuorvantaApp/model/volume/VolumeState.h"
#include "QuorvantaCore/query/Calendar.h"

#include <QWidget>

#include <memory>
#include <string>

class QPushButton;

namespace quorvanta::app {

class AppModel;
class DialogPresenter;
class ToneGlyph;
class ToneText;

// The glyph and status line of `volume` as they are now.
std::string driveRowGlyph(const VolumeState& volume);
std::string driveRowStatus(const VolumeState& volume, const core::Calendar& calendar = core::Calendar::current());

class DriveRow final : public QWidget {
public:
    static constexpr qreal kCaptionSize = 11;
    static constexpr int kLineSpacing = 1;

    DriveRow(std::shared_ptr<VolumeState> volume, AppModel& model, DialogPresenter& dialogs,
             QWidget* parent = nullptr);
    ~DriveRow() override;

    const std::shared_ptr<VolumeState>& volume() const { return volume_; }
    ToneGlyph* glyph() const { return glyph_; }
    ToneText* nameLine() const { return name_; }
    ToneText* statusLine() const { return status_; }
    QPushButton* deleteButton() const { return delete_; }

    // The button's action: the confirmation, then forgetCatalog when it was confirmed.
    void askToDelete();

private:
    void refresh();

    const std::shared_ptr<VolumeState> volume_;
    AppModel& model_;
    DialogPresenter& dialogs_;
    ToneGlyph* glyph_;
    ToneText* name_;
    ToneText* status_;
    QPushButton* delete_;
    CoalescedRefresh refresh_{this, [this] { refresh(); }};
};

}  // namespace quorvanta::app
