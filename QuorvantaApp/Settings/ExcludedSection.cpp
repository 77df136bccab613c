/*
 * Keeps the excluded folders as a list of its own and writes the whole list back to the store on
 * each change. The constructor reads the list once from the store key. add and remove edit the
 * in-memory copy, and store both writes the key and redraws the PathList from that copy. The list
 * widget never holds the data: its remove buttons call back into remove with their path.
 */
#include "QuorvantaApp/Settings/ExcludedSection.h"

#include "QuorvantaApp/Settings/PathList.h"
#include "QuorvantaApp/Widgets/Fonts.h"
#include "QuorvantaApp/model/app/AppModel.h"
#include "QuorvantaCore/lang/Tr.h"
#include "platform/settings/Settings.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvanta::app {

ExcludedSection::ExcludedSection(platform::Settings& store, DialogPresenter& dialogs, QWidget* parent)
    : QWidget(parent),
      store_(store),
      dialogs_(dialogs),
      excluded_(store.textList(AppModel::kExcludedPathsKey).value_or(std::vector<std::string>{})),
      list_(new PathList(false, [this](const std::string& path) { remove(path); })),
      add_(new QPushButton(QString::fromStdString(core::tr("Add folder …")))) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* section = new SettingsSection(QString::fromStdString(core::tr("Excluded folders")));
    column->addWidget(section);
    section->addRow(list_);
    add_->setFont(Fonts::system(SettingsSection::kLabelSize));
    auto* buttons = new QWidget;
    auto* line = new QHBoxLayout(buttons);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(add_);
    line->addStretch(1);
    section->addRow(buttons);
    connect(add_, &QPushButton::clicked, this, [this] { add(); });
    list_->setPaths(excluded_);
}

void ExcludedSection::add() {
    const auto chosen = askForFolders(dialogs_, core::tr("Excluded folders"), window());
    // Nothing is written when the chooser was cancelled or every chosen folder was already listed.
    if (!chosen || !appendNewFolders(excluded_, *chosen)) return;
    store();
}

void ExcludedSection::remove(const std::string& path) {
    // Removes every entry equal to path, so a duplicate read from the store goes at once.
    std::erase(excluded_, path);
    store();
}

void ExcludedSection::store() {
    store_.setTextList(AppModel::kExcludedPathsKey, excluded_);
    list_->setPaths(excluded_);
}

}  // namespace quorvanta::app
