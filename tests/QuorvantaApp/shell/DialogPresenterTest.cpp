// Alerts: the Qt presenter shows the texts and the buttons in the caller's order and answers with
// the button chosen by click, Return or Escape; the scripted one answers from its script and
// refuses an alert it was not told about. The choosers open at home, then where they were left,
// never in the kernel's folders, and never read a file to tell its type.
#include "QuorvantaApp/shell/DialogPresenter.h"

#include "platform/fs/XdgDirs.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LanguageScope.h"
#include "tests/support/MountTools.h"
#include "tests/support/NeverAnsweringFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/qt/SaveShot.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvanta::app {
namespace {

// What the user saw of an alert: its texts, and its button titles from left to right.
struct Seen {
    std::string message;
    std::string informative;
    std::vector<std::string> buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    std::string title;  // the window's
    int width = 0;
    int titleWidth = 0;  // of the title in a bold face
};

// Hands the modal `Dialog` to `act` once it is on screen; `look` is the retry, kept by the caller
// until the dialog has returned.
template <class Dialog>
void whenShown(std::function<void()>& look, std::function<void(Dialog&)> act) {
    look = [&look, act = std::move(act)] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) {
            QTimer::singleShot(1, look);
            return;
        }
        act(*dialog);
    };
    QTimer::singleShot(0, look);
}

// Shows `alert` with QtDialogs; once it is on screen, notes what it shows and hands it to `act`.
std::size_t present(const Alert& alert, Seen& seen, const std::function<void(QMessageBox&)>& act) {
    std::function<void()> look;
    whenShown<QMessageBox>(look, [&](QMessageBox& box) {
        seen.message = box.text().toStdString();
        seen.informative = box.informativeText().toStdString();
        seen.icon = box.icon();
        seen.title = box.windowTitle().toStdString();
        seen.width = box.width();
        QFont bold = box.font();
        bold.setBold(true);
        seen.titleWidth = QFontMetrics(bold).horizontalAdvance(box.windowTitle());
        auto buttons = box.findChildren<QPushButton*>();
        std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
        for (auto* button : buttons) seen.buttons.push_back(button->text().toStdString());
        act(box);
    });
    QtDialogs dialogs;
    return dialogs.alert(alert);
}

std::function<void(QMessageBox&)> click(const std::string& title) {
    return [title](QMessageBox& box) {
        for (auto* button : box.findChildren<QPushButton*>())
            if (button->text().toStdString() == title) button->click();
    };
}

std::function<void(QMessageBox&)> press(Qt::Key key) {
    return [key](QMessageBox& box) { QTest::keyClick(&box, key); };
}

TEST(DialogPresenter, ShowsTheTextsAndButtonsInOrderAndAnswersWithTheChoice) {
    const std::vector<std::string> trash{"Move to Trash", "Cancel"};
    struct Case {
        std::vector<std::string> buttons;
        std::optional<std::size_t> cancel;
        std::function<void(QMessageBox&)> act;
        std::size_t answer;
    };
    const Case cases[] = {
        {trash, std::nullopt, click("Move to Trash"), 0},
        {trash, std::nullopt, click("Cancel"), 1},
        {trash, std::nullopt, press(Qt::Key_Return), 0},  // the first is the default
        {trash, std::nullopt, press(Qt::Key_Escape), 1},  // the last cancels
        {{"Keep", "Replace", "Stop"}, 0, press(Qt::Key_Escape), 0},
        {{"Keep", "Replace", "Stop"}, std::nullopt, click("Replace"), 1},
    };
    for (const Case& c : cases) {
        Alert alert;
        alert.message = "Move “a.txt” to the Trash?";
        alert.informative = "You can put it back from the Trash.";
        alert.buttons = c.buttons;
        alert.cancel = c.cancel;
        Seen seen;
        EXPECT_EQ(present(alert, seen, c.act), c.answer) << c.buttons.front() << ", answer " << c.answer;
        EXPECT_EQ(seen.buttons, c.buttons);
        EXPECT_EQ(seen.message, alert.message);
        EXPECT_EQ(seen.informative, alert.informative);
        EXPECT_EQ(seen.icon, QMessageBox::Warning);
    }
}

TEST(DialogPresenter, AnAlertWithoutButtonsHasOneOKInTheUsersLanguage) {
    quorvanta::test::LanguageScope spanish("es");
    Alert alert;
    alert.style = Alert::Style::critical;
    alert.message = "The index could not be saved.";
    Seen seen;
    bool shot = false;
    EXPECT_EQ(present(alert, seen,
                      [&](QMessageBox& box) {
                          shot = !quorvanta::test::saveShot(box, "alert_without_buttons").empty();
                          QTest::keyClick(&box, Qt::Key_Escape);
                      }),
              0u);
    EXPECT_EQ(seen.buttons, std::vector<std::string>{"Aceptar"});
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_TRUE(shot);
}

// A short alert is still as wide as its title and the title bar's icon and buttons, which a window
// manager would otherwise make room for by cutting the title ("Q…").
TEST(DialogPresenter, AlertsAreTitledAndWideEnoughForTheirTitle) {
    const struct {
        const char* title;
        const char* shown;
    } cases[] = {{"About Quorvanta", "About Quorvanta"}, {"", "Quorvanta"}};
    for (const auto& c : cases) {
        Alert alert;
        alert.style = Alert::Style::informational;
        alert.title = c.title;
        alert.message = "Quorvanta";
        alert.informative = "Version 0.1.0";
        Seen seen;
        present(alert, seen, press(Qt::Key_Return));
        EXPECT_EQ(seen.title, c.shown);
        EXPECT_GE(seen.width, seen.titleWidth + 150) << c.shown;
    }
}

TEST(DialogPresenter, TheScriptedPresenterAnswersInOrderAndRefusesTheUnexpected) {
    ScriptedDialogs dialogs;
    dialogs.answers = {1, 0, 5};
    Alert two;
    two.message = "two buttons";
    two.buttons = {"Yes", "No"};
    EXPECT_EQ(dialogs.alert(two), 1u);
    EXPECT_EQ(dialogs.alert(two), 0u);
    EXPECT_THROW(dialogs.alert(two), std::logic_error) << "an answer naming no button";
    EXPECT_THROW(dialogs.alert(two), std::logic_error) << "an alert beyond the script";
    ASSERT_EQ(dialogs.shown.size(), 4u);
    EXPECT_EQ(dialogs.shown[0].message, "two buttons");
}

TEST(DialogPresenter, AnAlertWithACheckBoxAnswersTheButtonAndTheTick) {
    struct Case {
        bool tick;
        const char* button;
        DialogPresenter::CheckedChoice expected;
    };
    const Case cases[] = {
        {true, "Move to Trash", {0, true}}, {false, "Move to Trash", {0, false}}, {true, "Cancel", {1, true}}};
    for (const Case& c : cases) {
        Alert alert;
        alert.message = "Move “a.txt” to the Trash?";
        alert.buttons = {"Move to Trash", "Cancel"};
        std::string title;
        bool startedTicked = true;
        std::function<void()> look;
        whenShown<QMessageBox>(look, [&](QMessageBox& box) {
            QCheckBox* tick = box.checkBox();
            if (!tick) return box.reject();
            title = tick->text().toStdString();
            startedTicked = tick->isChecked();
            if (c.tick) tick->click();
            if (c.tick && c.expected.button == 0) (void)quorvanta::test::saveShot(box, "alert_with_check_box");
            click(c.button)(box);
        });
        QtDialogs dialogs;
        const auto choice = dialogs.alertWithCheckBox(alert, "Don’t ask again");
        EXPECT_EQ(choice.button, c.expected.button) << c.button;
        EXPECT_EQ(choice.checked, c.expected.checked) << c.button;
        EXPECT_EQ(title, "Don’t ask again");
        EXPECT_FALSE(startedTicked);
    }
    ScriptedDialogs scripted;
    scripted.answers = {0, 1};
    scripted.ticks = {true};
    Alert alert;
    alert.buttons = {"Go", "Stop"};
    EXPECT_EQ(scripted.alertWithCheckBox(alert, "Box").checked, true);
    EXPECT_EQ(scripted.alertWithCheckBox(alert, "Box").checked, false) << "unticked when the script says nothing";
    EXPECT_EQ(scripted.checkBoxes, (std::vector<std::string>{"Box", "Box"}));
    scripted.beep();
    EXPECT_EQ(scripted.beeps, 1);
}

// Shows a save chooser with QtDialogs; once it is on screen, hands it to `act`.
std::optional<std::string> chooseWith(const SaveChoice& choice, const std::function<void(QFileDialog&)>& act) {
    std::function<void()> look;
    whenShown<QFileDialog>(look, act);
    QtDialogs dialogs;
    return dialogs.chooseSaveFile(choice);
}

TEST(DialogPresenter, TheSaveChooserProposesTheNameAddsTheFiltersExtensionAndAnswersNoneWhenCancelled) {
    EXPECT_EQ(defaultSuffix("CSV (*.csv)"), "csv");
    EXPECT_EQ(defaultSuffix("M3U playlist (*.m3u *.m3u8)"), "m3u");
    EXPECT_EQ(defaultSuffix("All files"), "");

    quorvanta::test::TempDir folder;
    const SaveChoice choice{"Quorvanta-junk-report.csv", "CSV (*.csv)", "The export only writes a list.",
                            "Export CSV"};
    std::string title;
    std::string message;
    std::string proposed;
    const auto typed = chooseWith(choice, [&](QFileDialog& dialog) {
        title = dialog.windowTitle().toStdString();
        // The message is a line of the dialog, shown with it, not its title.
        const auto* line = dialog.findChild<QLabel*>("saveMessage");
        if (line && line->isVisible()) message = line->text().toStdString();
        EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(dialog.nameFilters(), QStringList{"CSV (*.csv)"});
        EXPECT_EQ(dialog.defaultSuffix(), "csv");
        const auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
        if (name) proposed = name->text().toStdString();
        dialog.setDirectory(QString::fromStdString(folder.path().string()));
        dialog.selectFile("report");
        static_cast<QDialog&>(dialog).accept();
    });
    EXPECT_EQ(title, "Export CSV");
    EXPECT_EQ(message, "The export only writes a list.");
    EXPECT_EQ(proposed, "Quorvanta-junk-report.csv");
    EXPECT_EQ(typed, (folder / "report.csv").string()) << "a name typed without extension gets the filter's";

    const auto cancelled = chooseWith(choice, [](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(cancelled, std::nullopt);

    ScriptedDialogs scripted;
    scripted.savePaths = {"/tmp/a.csv", std::nullopt};
    EXPECT_EQ(scripted.chooseSaveFile(choice), "/tmp/a.csv");
    EXPECT_EQ(scripted.chooseSaveFile(choice), std::nullopt);
    EXPECT_THROW(scripted.chooseSaveFile(choice), std::logic_error) << "a chooser beyond the script";
    EXPECT_EQ(scripted.saveChoices, (std::vector<SaveChoice>{choice, choice, choice}));
}

// Choosers open in the home folder (the tests' HOME), or at the folder a folder chooser is given,
// never in the working folder; then where the same chooser was last confirmed in this run, as long
// as that folder is there.
TEST(DialogPresenter, ChoosersOpenAtHomeOrWhereTheSameChooserWasLastConfirmed) {
    const std::string home = platform::homeDir().string();
    ASSERT_NE(QDir::currentPath().toStdString(), home);
    quorvanta::test::TempDir dir;
    const auto reports = dir / "reports";
    const auto music = dir / "music";
    for (const auto& folder : {reports, music / "old"}) std::filesystem::create_directories(folder);

    const SaveChoice csv{"groups.csv", "CSV (*.csv)", "Only a list is written.", "Where the duplicate groups go"};
    const SaveChoice m3u{"surplus.m3u", "M3U playlist (*.m3u)", "Only a list is written.",
                         "Where the playlist of the surplus goes"};
    std::string openedIn;
    const auto saveIn = [&](const SaveChoice& choice, const std::optional<std::filesystem::path>& folder) {
        return chooseWith(choice, [&](QFileDialog& dialog) {
            openedIn = dialog.directory().absolutePath().toStdString();
            if (!folder) {
                dialog.reject();
                return;
            }
            dialog.setDirectory(QString::fromStdString(folder->string()));
            dialog.selectFile(QString::fromStdString(choice.proposedName));
            static_cast<QDialog&>(dialog).accept();
        });
    };
    EXPECT_EQ(saveIn(csv, std::nullopt), std::nullopt);
    EXPECT_EQ(openedIn, home) << "the first time";
    EXPECT_EQ(saveIn(csv, reports), (reports / "groups.csv").string());
    EXPECT_EQ(saveIn(csv, std::nullopt), std::nullopt);
    EXPECT_EQ(openedIn, reports.string()) << "where it was last confirmed";
    EXPECT_EQ(saveIn(m3u, std::nullopt), std::nullopt);
    EXPECT_EQ(openedIn, home) << "another chooser keeps its own place";

    const FolderRequest exclude{"Folders to leave out", "Add", home};
    const auto chooseFoldersIn = [&](const std::filesystem::path& folder) {
        std::function<void()> look;
        whenShown<QFileDialog>(look, [&](QFileDialog& dialog) {
            openedIn = dialog.directory().absolutePath().toStdString();
            dialog.setDirectory(QString::fromStdString(folder.string()));
            dialog.selectFile(QStringLiteral("old"));
            static_cast<QDialog&>(dialog).accept();
        });
        return QtDialogs().chooseFolders(exclude);
    };
    EXPECT_EQ(chooseFoldersIn(music), (std::vector<std::string>{(music / "old").string()}));
    EXPECT_EQ(openedIn, home);
    chooseFoldersIn(music);
    EXPECT_EQ(openedIn, music.string());

    std::filesystem::remove_all(reports);
    EXPECT_EQ(saveIn(csv, std::nullopt), std::nullopt);
    EXPECT_EQ(openedIn, home) << "the folder last chosen is gone";
}

// A chooser left in a kernel folder, or asked to start in one, opens in the home folder instead.
TEST(DialogPresenter, ChoosersNeverOpenInAKernelFolder) {
    const std::string home = platform::homeDir().string();
    quorvanta::test::TempDir dir;
    std::filesystem::create_directory_symlink("/sys", dir / "to-sys");
    const SaveChoice csv{"groups.csv", "CSV (*.csv)", "Only a list is written.", "Where the kernel's lists go"};
    std::string openedIn;
    for (const std::string& left : {std::string("/dev"), std::string("/sys/kernel"), (dir / "to-sys").string()}) {
        const auto saved = chooseWith(csv, [&](QFileDialog& dialog) {
            dialog.setDirectory(QString::fromStdString(left));
            dialog.selectFile(QStringLiteral("groups.csv"));
            static_cast<QDialog&>(dialog).accept();
        });
        EXPECT_TRUE(saved) << left;
        chooseWith(csv, [&](QFileDialog& dialog) {
            openedIn = dialog.directory().absolutePath().toStdString();
            dialog.reject();
        });
        EXPECT_EQ(openedIn, home) << "left in " << left;
    }

    std::function<void()> look;
    const auto openedAt = [&](const FolderRequest& request, const char* choose) {
        whenShown<QFileDialog>(look, [&](QFileDialog& dialog) {
            openedIn = dialog.directory().absolutePath().toStdString();
            if (!choose) {
                dialog.reject();
                return;
            }
            dialog.setDirectory(QStringLiteral("/dev"));
            dialog.selectFile(QString::fromUtf8(choose));
            static_cast<QDialog&>(dialog).accept();
        });
        QtDialogs().chooseFolders(request);
        return openedIn;
    };
    EXPECT_EQ(openedAt({"Kernel folders to add", "Add", "/sys"}, nullptr), home) << "asked to start in /sys";
    EXPECT_EQ(openedAt({"Folders to add", "Add", home}, "shm"), home);
    EXPECT_EQ(openedAt({"Folders to add", "Add", home}, nullptr), home) << "left in /dev";
}

// A file whose reads are never answered, as /proc/kmsg's are not while the kernel is quiet, in the
// folder a chooser shows: the chooser takes it in without reading it, and the window goes on
// answering.
// Reading it would hold the main thread; the fixture then answers with an error after a while, so
// that such a chooser fails this test instead of hanging it.
TEST(ChooserContents, AFileThatNeverAnswersIsNeverRead) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting the FUSE file system that never answers needs root";
    quorvanta::test::TempDir dir;
    std::filesystem::create_directories(dir / "quiet");
    const QString quiet = QString::fromStdString((dir / "quiet").string());
    const auto outcome = quorvanta::test::runInChild([&]() -> std::string {
        if (const std::string refused = quorvanta::test::enterPrivateMountNamespace(); !refused.empty())
            return "skip " + refused;
        quorvanta::test::NeverAnsweringFile file;
        if (const std::string refused = file.mount(quiet.toStdString(), "kmsg", std::chrono::seconds(5));
            !refused.empty())
            return "skip " + refused;
        // Goes into the quiet folder once the chooser is shown, and closes it once the chooser has
        // taken in the folder's entries (or after a minute, which says that it never did).
        std::function<void()> look;
        bool loaded = false;
        const auto visitQuietFolder = [&] {
            whenShown<QFileDialog>(look, [&](QFileDialog& dialog) {
                auto* model = dialog.findChild<QFileSystemModel*>();
                if (!model) {
                    dialog.reject();
                    return;
                }
                QObject::connect(model, &QFileSystemModel::directoryLoaded, &dialog, [&](const QString& path) {
                    if (path != quiet) return;
                    loaded = true;
                    QTimer::singleShot(0, &dialog, &QDialog::reject);
                });
                QTimer::singleShot(std::chrono::minutes(1), &dialog, &QDialog::reject);
                dialog.setDirectory(quiet);
            });
        };
        std::string report;
        const auto note = [&](const char* chooser) {
            report += std::string(chooser) + ": " + (loaded ? "looked in" : "never looked in") + ", opened " +
                      std::to_string(file.opens()) + ", read " + std::to_string(file.reads()) + "\n";
            loaded = false;
        };
        visitQuietFolder();
        QtDialogs().chooseSaveFile({"list.csv", "CSV (*.csv)", "Only a list is written.", "Save the list"});
        note("save chooser");
        visitQuietFolder();
        QtDialogs().chooseFolders({"Folders to add", "Add", platform::homeDir().string()});
        note("folder chooser");
        return report;
    });
    if (outcome.output.starts_with("skip ")) GTEST_SKIP() << outcome.output.substr(5);
    ASSERT_TRUE(outcome.succeeded) << outcome.output;
    EXPECT_EQ(outcome.output,
              "save chooser: looked in, opened 0, read 0\n"
              "folder chooser: looked in, opened 0, read 0\n");
}

}  // namespace
}  // namespace quorvanta::app
