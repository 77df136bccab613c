/*
 * Builds the "Updates" section in three rows. The first row is the version label and the "Check
 * for updates …" button, with a stretch between them. The second is the automatic-check switch,
 * disabled, and checked from Updates::automatic when the section is made. The third is a wrapped
 * plain-text hint naming the application. The button is the only live control, and every click
 * calls Updates::check with the current top-level window. Nothing here writes a setting.
 */
#include "QuorvantaApp/Settings/UpdatesSection.h"

#include "QuorvantaApp/Settings/SettingsToggle.h"
#include "QuorvantaApp/Widgets/Fonts.h"
#include "QuorvantaApp/Widgets/QtText.h"
#include "QuorvantaApp/Widgets/ToneLabel.h"
#include "QuorvantaApp/shell/Updates.h"
#include "QuorvantaCore/lang/Tr.h"
#include "QuorvantaCore/util/AppInfo.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvanta::app {

UpdatesSection::UpdatesSection(Updates& updates, const std::string& version, QWidget* parent)
    : QWidget(parent),
      version_(new QLabel(qs(core::tr("Version %@", version.empty() ? core::tr("development") : version)))),
      check_(new QPushButton(qs(core::tr("Check for updates …")))),
      automatic_(new SettingsToggle(qs(core::tr("Check for updates automatically")))),
      hint_(new ToneLabel(TextTone::secondary)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* section = new SettingsSection(qs(core::tr("Updates")));
    column->addWidget(section);
    version_->setTextFormat(Qt::PlainText);
    // The caption-sized hint is the only one of the four widgets that keeps a different font.
    for (QWidget* w : std::initializer_list<QWidget*>{version_, check_, automatic_})
        w->setFont(Fonts::system(SettingsSection::kLabelSize));
    auto* versionRow = new QWidget;
    auto* line = new QHBoxLayout(versionRow);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(version_, 0, Qt::AlignVCenter);
    // The stretch pushes the check button to the row's right edge.
    line->addStretch(1);
    line->addWidget(check_, 0, Qt::AlignVCenter);
    section->addRow(versionRow);
    // There is no updater to set: the switch only shows the setting.
    automatic_->setChecked(updates.automatic.get());
    automatic_->setEnabled(false);
    section->addRow(automatic_);
    hint_->setFont(Fonts::system(SettingsSection::kCaptionSize));
    hint_->setTextFormat(Qt::PlainText);
    hint_->setWordWrap(true);
    hint_->setText(
        qs(core::tr("This %@ version does not update itself. Install new versions through your package "
                    "manager or the way you installed this one.",
                    core::AppInfo::name())));
    section->addRow(hint_);
    // The lambda keeps a reference to `updates`, which is why that object must outlive the
    // section; window() is looked up at click time.
    connect(check_, &QPushButton::clicked, this, [this, &updates] { updates.check(window()); });
}

}  // namespace quorvanta::app
