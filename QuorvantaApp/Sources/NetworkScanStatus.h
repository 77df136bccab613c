// The scan state of a network drive in the sources editor, with the one button that acts on it:
// while a scan or a rescan's preparation runs, "Scanning …" and "Cancel"; otherwise "Not scanned
// yet" or "Last scanned: <date>" and "Scan now".
//
// scanStatus() works the texts out from the volume's published state, so they are checked
// without widgets; the date is the abbreviated date and short time of the interface language, in
// the calendar's zone. Cancel sets the cancel request of the volume's index while it scans, and
// that of the rescan waiting to replace it; "Scan now" asks the model for a network rescan, which
// scans a fresh replacement, so a volume whose earlier rescan was cancelled scans again. The
// widget redraws whenever the volume publishes a change.
//
// Threads: main thread. The model and the volume must outlive the widget (it holds the volume).
#pragma once

#include "QuorvantaApp/Widgets/CoalescedRefresh.h"
#include "QuorvantaApp/model/volume/VolumeState.h"
#include "QuorvantaCore/query/Calendar.h"

#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

class QPushButton;

namespace quorvanta::app {

class AppModel;
class ToneText;

// What the status reads of a volume.
struct ScanFacts {
    bool scanning = false;
    bool updating = false;
    std::optional<std::chrono::system_clock::time_point> lastScanned;
};

ScanFacts scanFacts(const VolumeState& volume);

enum class ScanAction { cancel, scanNow };

struct ScanStatus {
    std::string text;
    std::string button;
    ScanAction action = ScanAction::scanNow;

    bool operator==(const ScanStatus&) const = default;
};

ScanStatus scanStatus(const ScanFacts& facts, const core::Calendar& calendar = core::Calendar::current());
inline ScanStatus scanStatus(const VolumeState& volume, const core::Calendar& calendar = core::Calendar::current()) {
    return scanStatus(scanFacts(volume), calendar);
}

// Carries out `action` on `volume` as the button does.
void perform(ScanAction action, AppModel& model, const std::shared_ptr<VolumeState>& volume);

class NetworkScanStatus final : public QWidget {
public:
    static constexpr qreal kCaptionSize = 10;
    static constexpr qreal kButtonSize = 11;

    NetworkScanStatus(AppModel& model, std::shared_ptr<VolumeState> volume, QWidget* parent = nullptr);
    ~NetworkScanStatus() override;

    const std::shared_ptr<VolumeState>& volume() const { return volume_; }
    ToneText* text() const { return text_; }
    QPushButton* button() const { return button_; }

private:
    void refresh();

    AppModel& model_;
    const std::shared_ptr<VolumeState> volume_;
    ToneText* text_;
    QPushButton* button_;
    ScanAction action_ = ScanAction::scanNow;
    CoalescedRefresh refresh_;
};

}  // namespace quorvanta::app
