// The dialog presenter's folder chooser on Qt's own file dialog, answered from inside its modal
// loop: its title, confirm button, start folder and selection modes, the hidden folders it leaves
// out, several folders taken at once, and a cancel.
#include "QuorvantaApp/shell/DialogPresenter.h"
#include "tests/support/TempDir.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quorvanta::app {
namespace {

// Runs `answer` on the file dialog once it is open.
void whenOpen(std::function<void(QFileDialog&)> answer) {
    // The callback waits in the event queue until control reaches an event loop, so `whenOpen`
    // must be called before `chooseFolders`. The dialog's own modal loop then delivers it while
    // the chooser is on screen; called afterwards, the callback would find no dialog.
    QTimer::singleShot(0, [answer = std::move(answer)] {
        // The first visible file dialog among the top-level windows is the one answered. Requiring
        // visibility skips a dialog from an earlier `chooseFolders` call that has closed but may
        // still exist.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
                answer(*dialog);
                return;
            }
        // This is reached only when no visible file dialog was found. It records a failure that
        // does not stop the test.
        ADD_FAILURE() << "no file dialog is open";
    });
}

TEST(SourcesEditorFolderChooser, QtDialogTakesSeveralFoldersAndLeavesHiddenOnesOut) {
    quorvanta::test::TempDir dir;
    // The path is made canonical so it compares equal to `directory().absolutePath()` even when
    // the temporary folder's path passes through a symbolic link.
    const std::filesystem::path root = std::filesystem::canonical(dir.path());
    // `.cache` starts with a dot, so it is the hidden folder the dialog's filter should leave out.
    for (const char* name : {"Alpha", "Beta", ".cache"}) std::filesystem::create_directories(root / name);
    // The three fields are read back below as the window title, the confirm button's label and the
    // start folder.
    const FolderRequest request{"Folder that Quorvanta should index on “Backup”", "Add", root.string()};
    QtDialogs dialogs;

    whenOpen([&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle().toStdString(), request.message);
        EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
        EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(dialog.directory().absolutePath().toStdString(), root.string());
        EXPECT_FALSE(dialog.filter().testFlag(QDir::Hidden)) << "hidden folders are listed";
        // Qt's own dialog names its list and detail views this way. Both must allow extended
        // selection, or only one folder could be picked.
        for (const char* view : {"listView", "treeView"}) {
            auto* found = dialog.findChild<QAbstractItemView*>(view);
            ASSERT_NE(found, nullptr) << view;
            EXPECT_EQ(found->selectionMode(), QAbstractItemView::ExtendedSelection) << view;
        }
        auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
        ASSERT_NE(buttons, nullptr);
        QPushButton* confirm = buttons->button(QDialogButtonBox::Open);
        ASSERT_NE(confirm, nullptr);
        EXPECT_EQ(confirm->text().toStdString(), "Add");
        // Quoted names separated by spaces are how the dialog's name field takes several entries
        // at once. Here they are relative to the start folder.
        dialog.findChild<QLineEdit*>("fileNameEdit")->setText("\"Alpha\" \"Beta\"");
        confirm->click();
    });
    const auto chosen = dialogs.chooseFolders(request);
    ASSERT_TRUE(chosen.has_value()) << "the confirmed chooser answered nothing";
    EXPECT_EQ(*chosen, (std::vector<std::string>{(root / "Alpha").string(), (root / "Beta").string()}));

    // A rejected dialog must give `nullopt` rather than an empty list, so the caller can tell a
    // cancel from a confirmation.
    whenOpen([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(dialogs.chooseFolders(request), std::nullopt);
}

}  // namespace
}  // namespace quorvanta::app
