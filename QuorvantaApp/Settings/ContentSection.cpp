/*
 * Lays out the content-search section and keeps it in step with the preferences and the model.
 * Folder changes copy Prefs::contentFolders, edit the copy and write it back, while the delete
 * button goes straight to AppModel::clearContentIndex. refresh runs in the constructor and through
 * refresh_ when the preferences or the model announce a change. It reads the folders, the content
 * counters and the health value, and from them sets the list, the button, the status line and the
 * notice.
 */
#include "QuorvantaApp/Settings/ContentSection.h"

#include "QuorvantaApp/Settings/PathList.h"
#include "QuorvantaApp/Widgets/Fonts.h"
#include "QuorvantaApp/Widgets/QtText.h"
#include "QuorvantaApp/Widgets/ToneLabel.h"
#include "QuorvantaApp/model/app/AppModel.h"
#include "QuorvantaApp/model/maintenance/Maintenance.h"
#include "QuorvantaApp/model/prefs/Prefs.h"
#include "QuorvantaCore/lang/Lang.h"
#include "QuorvantaCore/lang/Tr.h"
#include "QuorvantaCore/util/AppInfo.h"
#include "QuorvantaCore/util/Format.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace quorvanta::app {

namespace {

ToneLabel* hint(TextTone tone = TextTone::secondary) {
    auto* label = new ToneLabel(tone);
    label->setFont(Fonts::system(SettingsSection::kCaptionSize));
    // Plain text, so a translated string is never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

}  // namespace

std::optional<std::string> contentStatus(std::int64_t files, std::uint64_t bytes, bool busy) {
    const auto& locale = core::Lang::locale();
    // Busy wins over the count: busy with 0 files still gives "Reading files … 0 indexed so far".
    if (busy) return core::tr("Reading files … %@ indexed so far", core::Format::count(files, locale));
    // Idle with 0, or a negative count, shows no line; idle with 1200 files shows that count and
    // the formatted byte size.
    if (files < 1) return std::nullopt;
    return core::tr("%@ files indexed · index size %@", core::Format::count(files, locale),
                    core::Format::size(bytes, locale));
}

ContentSection::ContentSection(AppModel& model, DialogPresenter& dialogs, QWidget* parent)
    : QWidget(parent),
      model_(model),
      dialogs_(dialogs),
      list_(new PathList(true, [this](const std::string& path) { remove(path); })),
      add_(new QPushButton(qs(core::tr("Add folder …")))),
      clear_(new QPushButton(qs(core::tr("Turn off and delete index")))),
      status_(hint()),
      notice_(hint(TextTone::orange)),
      explanation_(hint()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* section = new SettingsSection(qs(core::tr("Search inside file contents")));
    column->addWidget(section);
    section->addRow(list_);
    auto* buttons = new QWidget;
    auto* line = new QHBoxLayout(buttons);
    line->setContentsMargins(0, 0, 0, 0);
    for (QPushButton* button : {add_, clear_}) button->setFont(Fonts::system(SettingsSection::kLabelSize));
    line->addWidget(add_);
    line->addStretch(1);
    line->addWidget(clear_);
    section->addRow(buttons);
    section->addRow(notice_);
    section->addRow(status_);
    explanation_->setText(qs(core::tr(
        "Off unless you add a folder. Then %@ reads the text of .txt, .md, .csv, .log, source files and PDFs in it "
        "(UTF-8, files up to 5 MB, PDFs up to 50 MB, index up to 512 MB) in the background and keeps it in its own "
        "index on this computer. Search with content:\"two words\" (exact phrase), combined with names, e.g. "
        "content:\"invoice 2024\" ext:pdf. Scanned PDFs without a text layer are not read.",
        core::AppInfo::name())));
    section->addRow(explanation_);

    connect(add_, &QPushButton::clicked, this, [this] { add(); });
    // Clears at once, with no confirmation.
    connect(clear_, &QPushButton::clicked, this, [this] { model_.clearContentIndex(); });
    refresh_.follow(model_.prefs().objectWillChange());
    refresh_.follow(model_.objectWillChange);
    refresh();
}

ContentSection::~ContentSection() = default;

void ContentSection::add() {
    const auto chosen = askForFolders(dialogs_, core::tr("Search inside file contents"), window());
    // Empty when the folder dialog was cancelled.
    if (!chosen) return;
    std::vector<std::string> folders = model_.prefs().contentFolders();
    // Writes only when appendNewFolders added something, so picking folders already listed leaves
    // the preferences alone.
    if (appendNewFolders(folders, *chosen)) model_.prefs().setContentFolders(std::move(folders));
}

void ContentSection::remove(const std::string& path) {
    std::vector<std::string> folders = model_.prefs().contentFolders();
    // Removes every entry equal to the path, by exact string match.
    std::erase(folders, path);
    model_.prefs().setContentFolders(std::move(folders));
}

void ContentSection::refresh() {
    const auto& folders = model_.prefs().contentFolders();
    list_->setPaths(folders);
    const std::int64_t files = model_.contentFiles.get();
    // Enabled while either one remains: with no folders but 40 files still indexed it stays on, so
    // the old index can still be deleted.
    clear_->setEnabled(!folders.empty() || files != 0);
    const auto line = contentStatus(files, model_.contentBytes.get(), model_.contentBusy.get());
    status_->setText(qs(line.value_or("")));
    // Hidden rather than left empty when there is no line, as is the notice.
    status_->setVisible(line.has_value());
    const auto notice = maintenance::contentNotice(model_.contentHealth.get());
    notice_->setText(qs(notice.value_or("")));
    notice_->setVisible(notice.has_value());
}

}  // namespace quorvanta::app
