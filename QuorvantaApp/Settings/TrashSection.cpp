/*
 * Builds the "Delete and rename" section: a switch bound to the confirmTrash key, which reads as
 * true when absent, and a wrapped hint under it. A click writes the stored value. A change of the
 * key from any writer asks refresh_ for a redraw on the main queue, and refresh copies the stored
 * value back into the switch.
 */
#include "QuorvantaApp/Settings/TrashSection.h"

#include "QuorvantaApp/Settings/SettingsToggle.h"
#include "QuorvantaApp/Widgets/Fonts.h"
#include "QuorvantaApp/Widgets/ToneLabel.h"
#include "QuorvantaCore/lang/Tr.h"
#include "QuorvantaCore/util/AppInfo.h"

#include <QCheckBox>
#include <QVBoxLayout>

namespace quorvanta::app {

TrashSection::TrashSection(platform::Settings& store, platform::Executor& mainQueue, QWidget* parent)
    : QWidget(parent),
      stored_(store, kConfirmTrashKey, true),
      confirm_(new SettingsToggle(QString::fromStdString(core::tr("Ask before moving to the Trash (Delete)")))) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* section = new SettingsSection(QString::fromStdString(core::tr("Delete and rename")));
    column->addWidget(section);
    confirm_->setFont(Fonts::system(SettingsSection::kLabelSize));
    section->addRow(confirm_);
    auto* hint = new ToneLabel(TextTone::secondary);
    hint->setFont(Fonts::system(SettingsSection::kCaptionSize));
    // Plain text keeps the translated sentence and the application name from being read as rich
    // text.
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    hint->setText(QString::fromStdString(
        core::tr("F2 renames, Delete moves to the Trash. You delete for good in the file manager by emptying "
                 "the Trash. %@ never touches drives or user, application or system folders.",
                 core::AppInfo::name())));
    section->addRow(hint);
    // `clicked` comes only from the user, so refresh's setChecked never writes to the store.
    connect(confirm_, &QCheckBox::clicked, this, [this](bool on) { stored_.set(on); });
    // The token is held in storeLink_; the key is followed only while that member lives.
    storeLink_ = stored_.follow(mainQueue, [this] { refresh_.request(); });
    refresh();
}

void TrashSection::refresh() { confirm_->setChecked(stored_.get()); }

}  // namespace quorvanta::app
