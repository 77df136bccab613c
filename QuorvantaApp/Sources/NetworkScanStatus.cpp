/*
 * Turns a volume's scanning, updating and last-scanned state into a status text, a button label
 * and the action the button carries out, and performs that action. The pure part, scanFacts then
 * scanStatus, needs no widget. The widget stores the action of its latest refresh in action_, so a
 * click performs what the button currently reads. It refreshes once when built and again,
 * coalesced, after each objectWillChange of the volume.
 */
#include "QuorvantaApp/Sources/NetworkScanStatus.h"

#include "QuorvantaApp/Widgets/Fonts.h"
#include "QuorvantaApp/Widgets/ToneWidgets.h"
#include "QuorvantaApp/model/app/AppModel.h"
#include "QuorvantaCore/index/VolumeIndex.h"
#include "QuorvantaCore/lang/Lang.h"
#include "QuorvantaCore/lang/Tr.h"
#include "QuorvantaCore/util/Format.h"

#include <QHBoxLayout>
#include <QPushButton>

#include <utility>

namespace quorvanta::app {

// Takes a snapshot of the three published values, so scanStatus decides from one consistent set of
// facts.
ScanFacts scanFacts(const VolumeState& volume) {
    return {volume.scanning.get(), volume.updating.get(), volume.lastScanned.get()};
}

ScanStatus scanStatus(const ScanFacts& facts, const core::Calendar& calendar) {
    // Updating counts as scanning: either flag gives Cancel, and it wins over any last-scanned
    // date.
    if (facts.scanning || facts.updating) return {core::tr("Scanning …"), core::tr("Cancel"), ScanAction::cancel};
    if (!facts.lastScanned) return {core::tr("Not scanned yet"), core::tr("Scan now"), ScanAction::scanNow};
    // The date is formatted from whole seconds since the epoch; duration_cast truncates, so a time
    // 1.9 s after the epoch is passed as 1.
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(facts.lastScanned->time_since_epoch()).count();
    return {core::tr("Last scanned: %@", core::Format::dateTime(seconds, core::Lang::locale(), calendar)),
            core::tr("Scan now"), ScanAction::scanNow};
}

void perform(ScanAction action, AppModel& model, const std::shared_ptr<VolumeState>& volume) {
    switch (action) {
        case ScanAction::cancel:
            // The running index is asked to cancel only while scanning is set; the status also
            // shows Cancel while only updating, so the pending replacement is cancelled whenever
            // one exists, and both may be.
            if (volume->scanning.get()) volume->index()->cancelScan();
            if (volume->pendingScan) volume->pendingScan->index()->cancelScan();
            return;
        case ScanAction::scanNow:
            model.rescanNetwork(volume);
            return;
    }
}

NetworkScanStatus::NetworkScanStatus(AppModel& model, std::shared_ptr<VolumeState> volume, QWidget* parent)
    : QWidget(parent),
      model_(model),
      volume_(std::move(volume)),
      text_(new ToneText(TextTone::secondary, this)),
      button_(new QPushButton(this)),
      refresh_(this, [this] { refresh(); }) {
    text_->setFont(Fonts::system(kCaptionSize));
    button_->setFont(Fonts::system(kButtonSize));
    button_->setAutoDefault(false);
    // action_ is read at click time, not at connect time, so the click follows whatever the latest
    // refresh set.
    QObject::connect(button_, &QPushButton::clicked, this, [this] { perform(action_, model_, volume_); });
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(text_, 0, Qt::AlignVCenter);
    line->addWidget(button_, 0, Qt::AlignVCenter);
    refresh_.follow(volume_->objectWillChange);
    // Fills the texts at once; without this call the label and button would stay empty until the
    // volume first publishes a change.
    refresh();
}

NetworkScanStatus::~NetworkScanStatus() = default;

void NetworkScanStatus::refresh() {
    const ScanStatus status = scanStatus(*volume_);
    text_->setText(QString::fromStdString(status.text));
    button_->setText(QString::fromStdString(status.button));
    action_ = status.action;
}

}  // namespace quorvanta::app
