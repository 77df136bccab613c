/*
 * Builds the schedule row for one network drive: an explanation line, then a line holding "Scan
 * again", the interval picker, an optional status widget and a stretch. The picker's index is the
 * position in core::allRescanIntervals, and the Binding reads and writes the drafted schedule.
 * With a model, refresh_ follows the model, and refresh also follows the current volume list
 * through volumes_. refresh finds the drive's volume by root, skipping an offline one. It keeps,
 * replaces or removes the NetworkScanStatus only when that volume changes. The constructor calls
 * sync before refresh, so the picker shows the draft before any status appears.
 */
#include "QuorvantaApp/Sources/NetworkRescanRow.h"

#include "QuorvantaApp/Sources/NetworkScanStatus.h"
#include "QuorvantaApp/Widgets/Fonts.h"
#include "QuorvantaApp/Widgets/ToneLabel.h"
#include "QuorvantaApp/model/app/AppModel.h"
#include "QuorvantaCore/lang/Tr.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <string_view>
#include <utility>

namespace quorvanta::app {
namespace {

using core::RescanInterval;

// Returns the untranslated title, which the caller translates; a value outside the three cases
// gives an empty view.
std::string_view titleOf(RescanInterval interval) {
    switch (interval) {
        case RescanInterval::manual:
            return core::trNoop("Manually");
        case RescanInterval::hourly:
            return core::trNoop("Hourly");
        case RescanInterval::daily:
            return core::trNoop("Daily");
    }
    return {};
}

}  // namespace

NetworkRescanRow::NetworkRescanRow(Candidate candidate, Binding rescan, AppModel* model, QWidget* parent)
    : QWidget(parent),
      candidate_(std::move(candidate)),
      rescan_(std::move(rescan)),
      model_(model),
      picker_(new QComboBox(this)),
      line_(new QHBoxLayout),
      refresh_(this, [this] { refresh(); }) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSpacing);
    auto* why = new ToneLabel(
        TextTone::secondary,
        QString::fromStdString(core::tr("Network drive: no live updates, it is scanned again on a schedule.")), this);
    why->setFont(Fonts::system(kCaptionSize));
    why->setWordWrap(true);
    column->addWidget(why);

    auto* label = new QLabel(QString::fromStdString(core::tr("Scan again")), this);
    label->setBuddy(picker_);
    // Items follow core::allRescanIntervals in order, so a picker index is a position in that
    // list.
    for (const RescanInterval interval : core::allRescanIntervals)
        picker_->addItem(QString::fromStdString(core::tr(titleOf(interval))));
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    QObject::connect(picker_, &QComboBox::activated, this, [this](int index) {
        // An index outside the list, such as −1, writes nothing.
        if (index >= 0 && index < static_cast<int>(core::allRescanIntervals.size()))
            rescan_.set(core::allRescanIntervals[static_cast<std::size_t>(index)]);
    });
    line_->setContentsMargins(0, 0, 0, 0);
    line_->addWidget(label);
    line_->addWidget(picker_);
    line_->addStretch(1);
    column->addLayout(line_);

    // Without a model, nothing is followed, and refresh never shows a status.
    if (model_) refresh_.follow(model_->objectWillChange);
    sync();
    refresh();
}

NetworkRescanRow::~NetworkRescanRow() = default;

// Selects the position of the drafted interval in core::allRescanIntervals, the same list the
// picker's items were added from.
void NetworkRescanRow::sync() {
    const auto shown = std::find(core::allRescanIntervals.begin(), core::allRescanIntervals.end(), rescan_.get());
    picker_->setCurrentIndex(static_cast<int>(shown - core::allRescanIntervals.begin()));
}

// Uses the first volume whose root equals the drive's root; if that volume is offline, no status
// is shown.
void NetworkRescanRow::refresh() {
    std::shared_ptr<VolumeState> volume;
    if (model_) {
        const auto& volumes = model_->volumes.get();
        // Follows the list just read, so a change of the list or of its volumes asks for another
        // refresh.
        volumes_.follow(volumes);
        const auto found = std::find_if(volumes.begin(), volumes.end(),
                                        [&](const auto& v) { return v->root() == candidate_.root; });
        if (found != volumes.end() && !(*found)->offline.get()) volume = *found;
    }
    // When the same volume is still the one shown, the status widget is kept instead of being
    // rebuilt.
    if (status_ && status_->volume() == volume) return;
    if (status_) {
        // Hiding removes it from view at once; deleteLater leaves the deletion to the event loop.
        line_->removeWidget(status_);
        status_->hide();
        status_->deleteLater();
        status_ = nullptr;
    }
    if (!volume) return;
    status_ = new NetworkScanStatus(*model_, volume, this);
    // Index 2 puts the status after the label (0) and the picker (1) and before the stretch.
    line_->insertWidget(2, status_, 0, Qt::AlignVCenter);
}

}  // namespace quorvanta::app
