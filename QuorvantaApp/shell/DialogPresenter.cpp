#include "QuorvantaApp/shell/DialogPresenter.h"

#include "QuorvantaCore/lang/Tr.h"
#include "QuorvantaCore/util/AppInfo.h"
#include "platform/fs/KernelFolders.h"
#include "platform/fs/XdgDirs.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QMimeType>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpacerItem>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace quorvanta::app {

std::vector<std::string> Alert::titles() const {
    if (buttons.empty()) return {core::tr("OK")};
    return buttons;
}

std::size_t Alert::cancelIndex() const {
    const std::size_t count = titles().size();
    return std::min(cancel.value_or(count - 1), count - 1);
}

std::string Alert::windowTitle() const { return title.empty() ? core::AppInfo::name() : title; }

namespace {

// Where each chooser, told apart by its title, was left when the user last confirmed it in this
// run: it opens there again, else at the folder its caller gives, never at the process's working
// folder. A folder that has gone since counts as none.
std::map<std::string, QString>& chosenFolders() {
    static std::map<std::string, QString> folders;
    return folders;
}

QString homeFolder() {
    const std::string home = platform::homeDir().string();
    return QFile::decodeName(home.empty() ? "/" : home.c_str());
}

// Where the chooser titled `title` opens: where it was left, else at `fallback`, and in the home
// folder instead of a kernel folder.
QString startFolder(const std::string& title, const QString& fallback) {
    const auto found = chosenFolders().find(title);
    const QString wanted =
        found != chosenFolders().end() && QFileInfo(found->second).isDir() ? found->second : fallback;
    return platform::isKernelFolder(QFile::encodeName(wanted).toStdString()) ? homeFolder() : wanted;
}

// Icons and type names of the choosers' lists from the file's name alone. Qt's own provider reads
// the start of a file whose name does not tell its type, on the main thread.
class TypeByName final : public QFileIconProvider {
public:
    QIcon icon(const QFileInfo& info) const override {
        if (info.isDir()) return QFileIconProvider::icon(info);
        const QIcon themed = QIcon::fromTheme(byName(info).iconName());
        return themed.isNull() ? QFileIconProvider::icon(QAbstractFileIconProvider::File) : themed;
    }
    QString type(const QFileInfo& info) const override {
        if (!info.isFile()) return QFileIconProvider::type(info);
        const QMimeType mime = byName(info);
        return mime.comment().isEmpty() ? mime.name() : mime.comment();
    }

private:
    static QMimeType byName(const QFileInfo& info) {
        return QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    }
};

void remember(const std::string& title, const QString& folder) { chosenFolders()[title] = folder; }

QMessageBox::Icon iconOf(Alert::Style style) {
    switch (style) {
        case Alert::Style::informational:
            return QMessageBox::Information;
        case Alert::Style::warning:
            return QMessageBox::Warning;
        case Alert::Style::critical:
            return QMessageBox::Critical;
    }
    return QMessageBox::Warning;
}

// The room a title bar takes beside its title: the window's icon and its buttons. Qt sizes a
// message box to its texts and leaves only 50 pixels for these, so that a window manager cuts the
// title of a short box ("Q…").
constexpr int kTitleBarRoom = 180;

// Makes `box` at least as wide as its title and the title bar's room.
void fitTitle(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    QFont title = box.font();
    title.setBold(true);
    const int wanted = QFontMetrics(title).horizontalAdvance(box.windowTitle()) + kTitleBarRoom;
    grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

// Shows `alert` in a message box, with a check box titled `checkBox` under its texts when one is
// given: the chosen button's index among alert.titles(), and whether the box was ticked.
DialogPresenter::CheckedChoice showAlert(const Alert& alert, const std::string* checkBox, QWidget* parent) {
    QMessageBox box(parent);
    box.setWindowTitle(QString::fromStdString(alert.windowTitle()));
    box.setIcon(iconOf(alert.style));
    box.setText(QString::fromStdString(alert.message));
    box.setInformativeText(QString::fromStdString(alert.informative));
    std::vector<QPushButton*> buttons;
    // One role for all, so the buttons keep the caller's order on every desktop's button layout.
    for (const std::string& title : alert.titles())
        buttons.push_back(box.addButton(QString::fromStdString(title), QMessageBox::ActionRole));
    box.setDefaultButton(buttons.front());
    box.setEscapeButton(buttons[alert.cancelIndex()]);
    QCheckBox* tick = nullptr;
    if (checkBox) {
        tick = new QCheckBox(QString::fromStdString(*checkBox), &box);
        box.setCheckBox(tick);
    }
    fitTitle(box);
    box.exec();
    const auto chosen = std::find(buttons.begin(), buttons.end(), box.clickedButton());
    return {chosen == buttons.end() ? alert.cancelIndex() : static_cast<std::size_t>(chosen - buttons.begin()),
            tick && tick->isChecked()};
}

}  // namespace

std::size_t QtDialogs::alert(const Alert& alert, QWidget* parent) { return showAlert(alert, nullptr, parent).button; }

std::string defaultSuffix(const std::string& filters) {
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
    const auto match = pattern.match(QString::fromStdString(filters));
    return match.hasMatch() ? match.captured(1).toStdString() : std::string();
}

std::optional<std::string> QtDialogs::chooseSaveFile(const SaveChoice& choice, QWidget* parent) {
    TypeByName types;  // outlives the dialog, which keeps a pointer
    QFileDialog dialog(parent, QString::fromStdString(choice.title), startFolder(choice.title, homeFolder()));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setIconProvider(&types);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QString::fromStdString(choice.filters));
    dialog.setDefaultSuffix(QString::fromStdString(defaultSuffix(choice.filters)));
    dialog.selectFile(QString::fromStdString(choice.proposedName));
    if (!choice.message.empty()) {
        // Under the name and type fields, across the dialog.
        auto* message = new QLabel(QString::fromStdString(choice.message), &dialog);
        message->setObjectName(QStringLiteral("saveMessage"));
        message->setTextFormat(Qt::PlainText);
        message->setWordWrap(true);
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
        else
            dialog.layout()->addWidget(message);
    }
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    remember(choice.title, QFileInfo(chosen.front()).absolutePath());
    const QByteArray path = QFile::encodeName(chosen.front());
    return std::string(path.constData(), static_cast<std::size_t>(path.size()));
}

std::optional<std::string> ScriptedDialogs::chooseSaveFile(const SaveChoice& choice, QWidget*) {
    saveChoices.push_back(choice);
    if (savePaths.empty())
        throw std::logic_error("no answer scripted for the save chooser of \"" + choice.proposedName + "\"");
    auto answer = std::move(savePaths.front());
    savePaths.pop_front();
    return answer;
}

std::size_t ScriptedDialogs::alert(const Alert& alert, QWidget*) {
    shown.push_back(alert);
    if (answers.empty()) throw std::logic_error("no answer scripted for the alert \"" + alert.message + "\"");
    const std::size_t answer = answers.front();
    answers.pop_front();
    if (answer >= alert.titles().size())
        throw std::logic_error("the scripted answer " + std::to_string(answer) + " names no button of \"" +
                               alert.message + "\"");
    return answer;
}

DialogPresenter::CheckedChoice QtDialogs::alertWithCheckBox(const Alert& alert, const std::string& checkBox,
                                                            QWidget* parent) {
    return showAlert(alert, &checkBox, parent);
}

void QtDialogs::beep() { QApplication::beep(); }

DialogPresenter::CheckedChoice ScriptedDialogs::alertWithCheckBox(const Alert& alert, const std::string& checkBox,
                                                                  QWidget* parent) {
    checkBoxes.push_back(checkBox);
    const std::size_t button = this->alert(alert, parent);
    bool checked = false;
    if (!ticks.empty()) {
        checked = ticks.front();
        ticks.pop_front();
    }
    return {button, checked};
}

std::optional<std::vector<std::string>> QtDialogs::chooseFolders(const FolderRequest& request, QWidget* parent) {
    TypeByName types;  // outlives the dialog, which keeps a pointer
    QFileDialog dialog(parent, QString::fromStdString(request.message),
                       startFolder(request.message, QFile::decodeName(request.startAt.c_str())));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setIconProvider(&types);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.confirm));
    // Directory mode selects one folder; its views take more when asked.
    for (QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>())
        if (view->objectName() == QLatin1String("listView") || view->objectName() == QLatin1String("treeView"))
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    remember(request.message, dialog.directory().absolutePath());
    std::vector<std::string> folders;
    for (const QString& path : dialog.selectedFiles()) folders.push_back(QFile::encodeName(path).toStdString());
    return folders;
}

std::optional<std::vector<std::string>> ScriptedDialogs::chooseFolders(const FolderRequest& request, QWidget*) {
    folderRequests.push_back(request);
    if (folderAnswers.empty())
        throw std::logic_error("no folders scripted for the chooser \"" + request.message + "\"");
    auto answer = std::move(folderAnswers.front());
    folderAnswers.pop_front();
    return answer;
}

bool QtDialogs::confirmDestructive(const DestructiveRequest& request, QWidget* parent) {
    QMessageBox box(parent);
    box.setWindowTitle(QString::fromStdString(core::AppInfo::name()));
    box.setIcon(QMessageBox::Warning);
    box.setText(QString::fromStdString(request.title));
    box.setInformativeText(QString::fromStdString(request.message));
    QPushButton* act = box.addButton(QString::fromStdString(request.button), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QString::fromStdString(core::tr("Cancel")), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    fitTitle(box);
    box.exec();
    return box.clickedButton() == act;
}

bool ScriptedDialogs::confirmDestructive(const DestructiveRequest& request, QWidget*) {
    destructiveShown.push_back(request);
    if (confirmations.empty()) throw std::logic_error("no choice scripted for \"" + request.title + "\"");
    const bool answer = confirmations.front();
    confirmations.pop_front();
    return answer;
}

}  // namespace quorvanta::app
