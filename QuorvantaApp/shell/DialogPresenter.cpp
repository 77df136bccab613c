#include "QuorvantaApp/shell/DialogPresenter.h"

#include "QuorvantaCore/lang/Tr.h"
#include "QuorvantaCore/util/AppInfo.h"
#include "platform/fs/XdgDirs.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpacerItem>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <map>
#include <stdexcept>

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

QString startFolder(const std::string& title, const std::string& fallback) {
    const auto found = chosenFolders().find(title);
    if (found != chosenFolders().end() && QFileInfo(found->second).isDir()) return found->second;
    return QFile::decodeName(fallback.c_str());
}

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
    const std::string home = platform::homeDir().string();
    QFileDialog dialog(parent, QString::fromStdString(choice.title),
                       startFolder(choice.title, home.empty() ? "/" : home));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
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
    QFileDialog dialog(parent, QString::fromStdString(request.message), startFolder(request.message, request.startAt));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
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
