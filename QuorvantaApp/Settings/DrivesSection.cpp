/*
 * Builds the drives section around a SourceDraft: the sources editor and the include-only field
 * change the draft, and only Apply commits it, through ModelTarget, to AppModel::applySources. Two
 * stored booleans back the toggles; they are written on click and read back in refresh. refresh
 * runs in the constructor and, through refresh_, after changes of the draft, preferences, model or
 * stored values. It sets Apply and its hint, lists one DriveRow per offline volume and checks the
 * toggles. The draft's drive candidates are read again on drivesChanged and on every show after
 * the first.
 */
#include "QuorvantaApp/Settings/DrivesSection.h"

#include "QuorvantaApp/Settings/DriveRow.h"
#include "QuorvantaApp/Settings/SettingsToggle.h"
#include "QuorvantaApp/Sources/IncludeOnlyField.h"
#include "QuorvantaApp/Sources/SourcesEditor.h"
#include "QuorvantaApp/Widgets/Fonts.h"
#include "QuorvantaApp/Widgets/QtText.h"
#include "QuorvantaApp/Widgets/ToneLabel.h"
#include "QuorvantaApp/model/app/AppModel.h"
#include "QuorvantaApp/model/drives/Candidates.h"
#include "QuorvantaApp/model/sources/SourceDraft.h"
#include "QuorvantaApp/model/sources/SourceRules.h"
#include "QuorvantaCore/lang/Tr.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace quorvanta::app {

namespace {

// The model as the draft's commit target.
class ModelTarget final : public SourceCommitTarget {
public:
    // Adapts the model to the draft's commit interface; it only forwards applySources.
    explicit ModelTarget(AppModel& model) : model_(model) {}
    void applySources() override { model_.applySources(); }

private:
    AppModel& model_;
};

ToneLabel* hint(const std::string& text = {}) {
    auto* label = new ToneLabel(TextTone::secondary, qs(text));
    label->setFont(Fonts::system(SettingsSection::kCaptionSize));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QCheckBox* toggle(const std::string& title) {
    auto* box = new SettingsToggle(qs(title));
    box->setFont(Fonts::system(SettingsSection::kLabelSize));
    return box;
}

std::vector<Candidate> drivesOf(const AppModel& model) {
    // Without a candidates provider the draft gets an empty list.
    return model.candidatesProvider() ? model.candidatesProvider()->candidates() : std::vector<Candidate>{};
}

std::vector<std::shared_ptr<VolumeState>> offlineVolumes(const AppModel& model) {
    std::vector<std::shared_ptr<VolumeState>> offline;
    // Keeps the model's order, so the rows appear in volume-list order.
    for (const auto& volume : model.volumes.get())
        if (volume->offline.get()) offline.push_back(volume);
    return offline;
}

}  // namespace

DrivesSection::DrivesSection(AppModel& model, DialogPresenter& dialogs, QWidget* parent)
    : QWidget(parent),
      model_(model),
      dialogs_(dialogs),
      target_(std::make_unique<ModelTarget>(model)),
      draft_(std::make_unique<SourceDraft>(model.prefs(), drivesOf(model))),
      diskImagesStored_(model.defaults(), kIndexDiskImagesKey, false),
      keepOfflineStored_(model.defaults(), AppModel::kKeepOfflineKey, true),
      editor_(new SourcesEditor(*draft_, &model, dialogs)),
      includeOnly_(new IncludeOnlyField(*draft_)),
      apply_(new QPushButton(qs(core::tr("Apply changes")))),
      applyHint_(hint()),
      driveList_(new QVBoxLayout),
      diskImages_(toggle(core::tr("Index disk images and virtual drives (ISO and IMG files, loop devices)"))),
      keepOffline_(toggle(core::tr("Keep catalogs of disconnected drives searchable"))) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* section = new SettingsSection(qs(core::tr("Drives and folders")));
    column->addWidget(section);
    section->addRow(editor_);
    section->addRow(includeOnly_);
    apply_->setFont(Fonts::system(SettingsSection::kLabelSize));
    auto* applyRow = new QWidget;
    auto* applyLine = new QHBoxLayout(applyRow);
    applyLine->setContentsMargins(0, 0, 0, 0);
    applyLine->addStretch(1);
    applyLine->addWidget(apply_, 0, Qt::AlignVCenter);
    section->addRow(applyRow);
    section->addRow(applyHint_);
    auto* drives = new QWidget;
    drives->setLayout(driveList_);
    driveList_->setContentsMargins(0, 0, 0, 0);
    section->addRow(drives);
    section->addRow(diskImages_);
    section->addRow(keepOffline_);
    section->addRow(
        hint(core::tr("A drive you unplug stays in the search as it was (grey, “not connected”). It is "
                      "updated automatically when you plug it in again.")));

    connect(apply_, &QPushButton::clicked, this, [this] {
        // Checked again at the click, as the enabled state only updates on the next refresh.
        if (canApply(*draft_)) draft_->commit(*target_);
    });
    // clicked comes only from the user (or from click()), not from setChecked in refresh, so
    // syncing the box does not write the value back.
    connect(diskImages_, &QCheckBox::clicked, this, [this](bool on) { diskImagesStored_.set(on); });
    connect(keepOffline_, &QCheckBox::clicked, this, [this](bool on) { keepOfflineStored_.set(on); });

    refresh_.follow(draft_->objectWillChange);
    refresh_.follow(model_.prefs().objectWillChange());
    refresh_.follow(model_.objectWillChange);
    for (const auto* stored : {&diskImagesStored_, &keepOfflineStored_})
        storeLinks_.push_back(stored->follow(model_.mainQueue(), [this] { refresh_.request(); }));
    // Read again at once, not coalesced.
    drivesLink_ = model_.drivesChanged.connect([this] { readDrives(); });
    refresh();
}

DrivesSection::~DrivesSection() = default;

void DrivesSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Shown anew (the window reopened): the drives may have changed while it was closed. The
    // first show follows the construction, which has just read them.
    if (shownBefore_) readDrives();
    shownBefore_ = true;
}

// Replaces the draft's candidates with the provider's current list.
void DrivesSection::readDrives() { draft_->setCandidates(drivesOf(model_)); }

void DrivesSection::refresh() {
    apply_->setEnabled(canApply(*draft_));
    applyHint_->setText(qs(app::applyHint(*draft_)));

    // Pointed at the current volume list on every refresh, so volumes added since the last refresh
    // are followed too.
    volumes_.follow(model_.volumes.get());
    const auto offline = offlineVolumes(model_);
    // Compared by shared_ptr identity and length: when one of two offline drives is reconnected,
    // the list shrinks to one and all rows are rebuilt.
    const bool same = std::equal(offline.begin(), offline.end(), driveRows_.begin(), driveRows_.end(),
                                 [](const auto& volume, const DriveRow* row) { return volume == row->volume(); });
    if (!same) {
        for (DriveRow* row : driveRows_) {
            row->hide();
            row->deleteLater();
        }
        driveRows_.clear();
        for (const auto& volume : offline) {
            auto* row = new DriveRow(volume, model_, dialogs_);
            driveList_->addWidget(row);
            driveRows_.push_back(row);
        }
    }
    // The container is hidden while no volume is offline, so the empty list takes no space.
    driveList_->parentWidget()->setVisible(!driveRows_.empty());

    // Shows the stored values, so a change written elsewhere reaches the boxes.
    diskImages_->setChecked(diskImagesStored_.get());
    keepOffline_->setChecked(keepOfflineStored_.get());
}

}  // namespace quorvanta::app
