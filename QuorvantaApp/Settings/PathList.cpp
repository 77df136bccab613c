/*
 * Holds the folder-list helpers of the settings window: asking for folders, merging a choice into
 * a list without repeats, and the PathList widget that builds one line per path. PathList keeps a
 * copy of the shown paths and the remove buttons in the same order. Each button hands its own path
 * to the remove callback, and the lines change only when setPaths is called again.
 */
#include "QuorvantaApp/Settings/PathList.h"

#include "QuorvantaApp/Widgets/Fonts.h"
#include "QuorvantaApp/Widgets/GlyphButton.h"
#include "QuorvantaApp/Widgets/ToneWidgets.h"
#include "QuorvantaApp/shell/DialogPresenter.h"
#include "QuorvantaCore/lang/Tr.h"
#include "platform/fs/XdgDirs.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace quorvanta::app {

std::optional<std::vector<std::string>> askForFolders(DialogPresenter& dialogs, const std::string& message,
                                                      QWidget* parent) {
    const std::string home = platform::homeDir().string();
    // An empty home folder falls back to the root, so the chooser always has a folder to start in.
    return dialogs.chooseFolders({message, core::tr("Add"), home.empty() ? "/" : home}, parent);
}

bool appendNewFolders(std::vector<std::string>& list, const std::vector<std::string>& chosen) {
    bool added = false;
    for (const std::string& folder : chosen) {
        // Checked against the list as it grows, so a folder chosen twice in one pick is added
        // once.
        if (std::find(list.begin(), list.end(), folder) != list.end()) continue;
        list.push_back(folder);
        added = true;
    }
    return added;
}

PathList::PathList(bool withGlyph, std::function<void(const std::string&)> remove, QWidget* parent)
    : QWidget(parent), withGlyph_(withGlyph), remove_(std::move(remove)), lines_(new QVBoxLayout(this)) {
    lines_->setContentsMargins(0, 0, 0, 0);
    lines_->setSpacing(kSpacing);
    setFont(Fonts::system(13));
    // Hidden until setPaths shows at least one path, so an empty list takes no room.
    hide();
}

void PathList::setPaths(const std::vector<std::string>& paths) {
    // Same paths with a line for each means nothing to rebuild, so writing back an unchanged list
    // keeps the current widgets.
    if (paths == paths_ && lines_->count() == static_cast<int>(paths.size())) return;
    // Later, not now: the press that removed a path may still be on its way out of a line's button.
    while (QLayoutItem* item = lines_->takeAt(0)) {
        // Hidden now so the old line vanishes at once, while the widget itself is only deleted
        // later.
        item->widget()->hide();
        item->widget()->deleteLater();
        delete item;
    }
    paths_ = paths;
    buttons_.clear();
    for (const std::string& path : paths_) {
        auto* line = new QWidget(this);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(kSpacing);
        if (withGlyph_) row->addWidget(new ToneGlyph("folder", TextTone::secondary, line), 0, Qt::AlignVCenter);
        row->addWidget(new MiddleText(QString::fromStdString(path), line), 1, Qt::AlignVCenter);
        auto* button = new GlyphButton("minus.circle", line);
        // The path is captured by value, so the callback still gets it after paths_ is replaced.
        connect(button, &QAbstractButton::clicked, this, [this, path] { remove_(path); });
        row->addWidget(button, 0, Qt::AlignVCenter);
        lines_->addWidget(line);
        buttons_.push_back(button);
    }
    // Shown only while there is at least one path.
    setVisible(!paths_.empty());
}

}  // namespace quorvanta::app
