// The schedule row of a network drive in the sources editor: why the drive has no live updates,
// the "Scan again" picker (Manually, Hourly, Daily) over the drive's drafted schedule, and, with an
// application model, the scan status of the drive's volume: the first volume whose root is the
// drive's, unless that is an offline catalog. Without a model (the first-run chooser), or without
// such a volume, no status is shown.
//
// The picker writes on every choice the user makes (`activated`), also when it is the one shown
// already: choosing "Manually" for a drive with no stored schedule stores "manual". sync() shows
// the drafted schedule again (no schedule reads as "Manually"). The status follows the model's
// volume list and the volumes' changes.
//
// Threads: main thread. The model, when given, must outlive the row.
#pragma once

#include "QuorvantaApp/Widgets/CoalescedRefresh.h"
#include "QuorvantaApp/Widgets/VolumeFollower.h"
#include "QuorvantaApp/model/drives/Candidates.h"
#include "QuorvantaCore/index/RescanSchedule.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QHBoxLayout;
class QLabel;

namespace quorvanta::app {

class AppModel;
class NetworkScanStatus;

class NetworkRescanRow final : public QWidget {
public:
    static constexpr int kSpacing = 4;
    static constexpr qreal kCaptionSize = 10;

    // Reads and writes the drive's drafted schedule.
    struct Binding {
        std::function<core::RescanInterval()> get;
        std::function<void(core::RescanInterval)> set;
    };

    NetworkRescanRow(Candidate candidate, Binding rescan, AppModel* model, QWidget* parent = nullptr);
    ~NetworkRescanRow() override;

    // Shows the drafted schedule.
    void sync();

    QComboBox* picker() const { return picker_; }
    // The status of the drive's volume; null while none is shown.
    NetworkScanStatus* status() const { return status_; }

private:
    void refresh();

    const Candidate candidate_;
    const Binding rescan_;
    AppModel* const model_;
    QComboBox* picker_;
    QHBoxLayout* line_;
    NetworkScanStatus* status_ = nullptr;
    CoalescedRefresh refresh_;
    VolumeFollower volumes_{refresh_};
};

}  // namespace quorvanta::app
