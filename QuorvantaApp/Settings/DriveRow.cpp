/*
 * Derives a volume's glyph name and status text in two free functions and shows them in a row. The
 * row sets the name once and reads the glyph and status again whenever the volume announces a
 * change. The delete button goes through the DialogPresenter's destructive confirmation, and only
 * a confirmed answer asks the model to forget the catalog.
 */
#include "QuorvantaApp/Settings/DriveRow.h"

#include "QuorvantaApp/Widgets/Fonts.h"
#include "QuorvantaApp/Widgets/QtText.h"
#include "QuorvantaApp/Widgets/ToneWidgets.h"
#include "QuorvantaApp/model/app/AppModel.h"
#include "QuorvantaApp/shell/DialogPresenter.h"
#include "QuorvantaCore/lang/Lang.h"
#include "QuorvantaCore/lang/Tr.h"
#include "QuorvantaCore/util/AppInfo.h"
#include "QuorvantaCore/util/Format.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>
#include <utility>

namespace quorvanta::app {

namespace {

// Counts are formatted for the interface locale.
std::string n(std::int64_t value) { return core::Format::count(value, core::Lang::locale()); }

}  // namespace

std::string driveRowGlyph(const VolumeState& volume) {
    // Offline is checked first, so an offline internal drive still gets the offline badge glyph.
    if (volume.offline.get()) return "externaldrive.badge.xmark";
    return volume.isInternal() ? "internaldrive" : "externaldrive";
}

std::string driveRowStatus(const VolumeState& volume, const core::Calendar& calendar) {
    if (!volume.offline.get()) return core::tr("connected · %@ entries · %@", n(volume.count.get()), volume.root());
    std::string date = "?";
    if (volume.catalogDate) {
        // Cut to whole seconds since the epoch before formatting, so a time 1.9 s past a second
        // counts as that second.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(volume.catalogDate->time_since_epoch());
        date = core::Format::dateTime(seconds.count(), core::Lang::locale(), calendar);
    }
    return core::tr("not connected · %@ entries · as of %@", n(volume.count.get()), date);
}

DriveRow::DriveRow(std::shared_ptr<VolumeState> volume, AppModel& model, DialogPresenter& dialogs, QWidget* parent)
    : QWidget(parent),
      volume_(std::move(volume)),
      model_(model),
      dialogs_(dialogs),
      glyph_(new ToneGlyph(driveRowGlyph(*volume_), TextTone::secondary, this)),
      name_(new ToneText(TextTone::primary, this)),
      status_(new ToneText(TextTone::secondary, this)),
      delete_(new QPushButton(qs(core::tr("Delete catalog …")), this)) {
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    glyph_->setFont(Fonts::system(13));
    line->addWidget(glyph_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(kLineSpacing);
    name_->setFont(Fonts::system(13));
    name_->setText(qs(volume_->name()));
    name_->setMinimumTextWidth(40);
    status_->setFont(Fonts::system(kCaptionSize));
    status_->setMinimumTextWidth(40);
    texts->addWidget(name_);
    texts->addWidget(status_);
    line->addLayout(texts, 1);
    delete_->setFont(Fonts::system(13));
    line->addWidget(delete_, 0, Qt::AlignVCenter);
    connect(delete_, &QPushButton::clicked, this, [this] { askToDelete(); });
    refresh_.follow(volume_->objectWillChange);
    refresh();
}

DriveRow::~DriveRow() = default;

void DriveRow::askToDelete() {
    const DestructiveRequest request{
        core::tr("Delete the catalog of “%@”?", volume_->name()),
        core::tr("Only %@’s own copy of the index is deleted (not the drive). It is scanned again the next time it "
                 "is connected.",
                 core::AppInfo::name()),
        core::tr("Delete catalog")};
    // The dialog is placed over this row's window; cancelling leaves the catalog and the row in
    // place.
    if (dialogs_.confirmDestructive(request, window())) model_.forgetCatalog(volume_);
}

void DriveRow::refresh() {
    // Only the glyph and status are read again; the name keeps what the constructor set.
    glyph_->setName(driveRowGlyph(*volume_));
    status_->setText(qs(driveRowStatus(*volume_)));
}

}  // namespace quorvanta::app
