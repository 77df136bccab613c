/*
 * Builds the duplicate-search window from top to bottom: volume and stage checkboxes, the search
 * and cancel buttons, one progress row per stage, a summary with export buttons, and the tree of
 * groups drawn by DupGroupDelegate. User input writes straight into the DupModel's published
 * values, such as volumeIDs, enabled and the keeper choices. Every announced change of the model
 * or the app requests refresh(), which re-reads all state and sets each widget from it. The tree's
 * model gets a new list only inside refresh, and only after the groups observer has set
 * groupsChanged_.
 */
#include "QuorvantaApp/Duplicates/DuplicatesView.h"

#include "QuorvantaApp/Duplicates/DupGroupDelegate.h"
#include "QuorvantaApp/Duplicates/DupGroupModel.h"
#include "QuorvantaApp/Duplicates/DupTexts.h"
#include "QuorvantaApp/Widgets/Fonts.h"
#include "QuorvantaApp/Widgets/QtText.h"
#include "QuorvantaApp/Widgets/ToneLabel.h"
#include "QuorvantaApp/Widgets/ToneWidgets.h"
#include "QuorvantaApp/model/app/AppModel.h"
#include "QuorvantaApp/shell/DesktopServices.h"
#include "QuorvantaApp/shell/PresentedReportDialogs.h"
#include "QuorvantaCore/lang/Tr.h"
#include "QuorvantaCore/util/AppInfo.h"
#include "audio/dupes/DupExport.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvanta::app {

namespace {

// Puts `item` into the published set, or takes it out.
template <class T>
void setMember(core::Published<std::set<T>>& set, const T& item, bool in) {
    // The set is copied, changed and set back as a whole, so each toggle publishes one complete
    // new set.
    auto items = set.get();
    if (in)
        items.insert(item);
    else
        items.erase(item);
    set.set(items);
}

using audio::DupStage;

constexpr int kPadding = 20;
constexpr int kSpacing = 12;
constexpr int kColumnSpacing = 4;
constexpr int kControlsSpacing = 24;
constexpr int kRowSpacing = 5;
constexpr int kRowItemSpacing = 8;
// Progress bars run from 0 to 1000, so a fraction shows to a tenth of a percent; 0.344 becomes
// 344.
constexpr int kBarSteps = 1000;

QLabel* headline(const std::string& text, QWidget* parent) {
    auto* label = new QLabel(qs(text), parent);
    label->setFont(Fonts::system(13, QFont::Bold));
    return label;
}

// A column of a heading and the widgets below it, spaced kColumnSpacing apart.
QVBoxLayout* column(QWidget* owner) {
    // The layout is installed on `owner`, which lets syncVolumeBoxes find the volume column's
    // layout later through volumeColumn_->layout().
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kColumnSpacing);
    layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    return layout;
}

}  // namespace

DuplicatesView::DuplicatesView(DupModel& model, AppModel& app, DialogPresenter& dialogs, DesktopServices& desktop,
                               QWidget* parent)
    : QWidget(parent),
      model_(model),
      app_(app),
      dialogs_(dialogs),
      desktop_(desktop),
      volumeColumn_(new QWidget(this)),
      search_(new QPushButton(qs(core::tr("Search")), this)),
      cancel_(new QPushButton(qs(core::tr("Cancel")), this)),
      progress_(new QWidget(this)),
      summaryRow_(new QWidget(this)),
      summary_(new QLabel(summaryRow_)),
      message_(new ToneText(TextTone::secondary, summaryRow_)),
      exportCsv_(new QPushButton(qs(core::tr("Export CSV …")), summaryRow_)),
      exportM3u_(new QPushButton(qs(core::tr("M3U (surplus) …")), summaryRow_)),
      list_(new QTreeView(this)),
      groups_(new DupGroupModel([&model](const audio::DupMember& member) { return model.displayPath(member); },
                                [&model](const audio::DupMember& member, const std::string& name) {
                                    // Both lambdas hold the DupModel by reference and read its
                                    // searched volumes at each call.
                                    return dupes::namePath(model.searched(), member, name);
                                },
                                this)),
      refresh_(this, [this] { refresh(); }) {
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    root->setSpacing(kSpacing);

    auto* title = new QLabel(qs(core::tr("Find duplicates")), this);
    title->setFont(Fonts::system(17, QFont::Bold));
    root->addWidget(title);
    // The paragraph wraps at the minimum content width: the window's minimum width less both
    // paddings.
    auto* intro = new ToneParagraph(TextTone::secondary, kMinimumWidth - 2 * kPadding, this);
    intro->setFont(Fonts::system(12));
    intro->setText(
        qs(core::tr("Audio files, checked in stages from cheap to expensive. %@ only reads and suggests which "
                    "version to keep — nothing is deleted or moved.",
                    core::AppInfo::name())));
    root->addWidget(intro);

    // The controls: volumes, stages, and the action at the right.
    auto* controls = new QHBoxLayout;
    controls->setSpacing(kControlsSpacing);
    controls->setAlignment(Qt::AlignTop);
    auto* volumes = column(volumeColumn_);
    volumes->addWidget(headline(core::tr("Drives"), volumeColumn_));
    controls->addWidget(volumeColumn_, 0, Qt::AlignTop);
    auto* stageColumn = new QWidget(this);
    auto* stages = column(stageColumn);
    stages->addWidget(headline(core::tr("Stages"), stageColumn));
    for (const DupStage stage : audio::kAllDupStages) {
        auto* box = new QCheckBox(stageColumn);
        stages->addWidget(box);
        stageBoxes_[stage] = box;
        // Always-run stages get no toggle handler, and refresh keeps their boxes disabled.
        if (dupes::alwaysRuns(stage)) continue;
        connect(box, &QCheckBox::toggled, this, [this, stage](bool on) { setMember(model_.enabled, stage, on); });
    }
    controls->addWidget(stageColumn, 0, Qt::AlignTop);
    controls->addStretch(1);
    auto* action = new QVBoxLayout;
    action->setAlignment(Qt::AlignTop | Qt::AlignRight);
    action->addWidget(search_);
    action->addWidget(cancel_);
    controls->addLayout(action);
    root->addLayout(controls);
    search_->setDefault(true);
    // The search is given the app's current volume list; which of those volumes are searched is
    // left to the model's volumeIDs.
    connect(search_, &QPushButton::clicked, this, [this] { model_.start(app_.volumes.get()); });
    connect(cancel_, &QPushButton::clicked, this, [this] {
        // Cancel goes to the running finder, if there is one; with none it does nothing.
        if (model_.finder()) model_.finder()->cancel();
    });

    // One progress row per stage; those of stages that are not ticked stay hidden.
    auto* rows = new QVBoxLayout(progress_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(kRowSpacing);
    // Rows are made once for every stage. refresh only shows or hides them, so ticking a stage
    // needs no new widgets.
    for (const DupStage stage : audio::kAllDupStages) {
        ProgressRowWidgets widgets;
        widgets.row = new QWidget(progress_);
        widgets.row->setFont(Fonts::system(12));
        auto* line = new QHBoxLayout(widgets.row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(kRowItemSpacing);
        auto* name = new QLabel(qs(audio::title(stage)), widgets.row);
        name->setFixedWidth(kStageTitleWidth);
        line->addWidget(name);
        widgets.bar = new QProgressBar(widgets.row);
        widgets.bar->setRange(0, kBarSteps);
        widgets.bar->setTextVisible(false);
        widgets.bar->setMaximumWidth(kBarWidth);
        line->addWidget(widgets.bar, 1);
        widgets.status = new ToneLabel(TextTone::secondary, {}, widgets.row);
        line->addWidget(widgets.status, 1);
        rows->addWidget(widgets.row);
        rows_[stage] = widgets;
    }
    root->addWidget(progress_);

    // The summary with the exports.
    auto* summaryLine = new QHBoxLayout(summaryRow_);
    summaryLine->setContentsMargins(0, 0, 0, 0);
    summaryLine->setSpacing(kRowItemSpacing);
    QFont bold = font();
    bold.setBold(true);
    summary_->setFont(bold);
    summaryLine->addWidget(summary_);
    summaryLine->addWidget(message_);
    summaryLine->addStretch(1);
    summaryLine->addWidget(exportCsv_);
    summaryLine->addWidget(exportM3u_);
    root->addWidget(summaryRow_);
    connect(exportCsv_, &QPushButton::clicked, this, [this] { exportList(true); });
    connect(exportM3u_, &QPushButton::clicked, this, [this] { exportList(false); });

    // The groups.
    list_->setModel(groups_);
    // The delegate is parented to the tree, so it lives as long as the view that uses it.
    list_->setItemDelegate(new DupGroupDelegate(list_));
    list_->setHeaderHidden(true);
    // With no selection and no focus, a click on a member has only one effect: it picks the keeper
    // through memberClicked.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setMouseTracking(true);
    root->addWidget(list_, 1);
    connect(list_, &QTreeView::clicked, this, [this](const QModelIndex& index) { memberClicked(index); });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        // Group rows and empty space give no menu. The menu runs modally and is destroyed when
        // exec returns, as the unique_ptr goes out of scope.
        if (auto menu = memberMenu(list_->indexAt(point))) menu->exec(list_->viewport()->mapToGlobal(point));
    });

    // Any change the model or the app announces requests a refresh through refresh_.
    refresh_.follow(model_.objectWillChange);
    refresh_.follow(app_.objectWillChange);
    // The groups observer also sets the flag, which is the only way refresh learns that the tree's
    // model needs the new list.
    links_.push_back(model_.groups.observe([this](const std::vector<audio::DupGroup>&) {
        groupsChanged_ = true;
        refresh_.request();
    }));
    // A first refresh fills every widget from the current state.
    refresh();
}

DuplicatesView::~DuplicatesView() {
    // An empty list first, in one reset: the tree then forgets its open groups all at once rather
    // than one by one, which takes long with tens of thousands of them.
    groups_->setGroups({});
}

// The boxes come in display order, the order of the app's volumes that are not offline.
std::vector<QCheckBox*> DuplicatesView::volumeBoxes() const {
    std::vector<QCheckBox*> boxes;
    for (const auto& [volume, box] : volumeBoxes_) boxes.push_back(box);
    return boxes;
}

// Volumes that are still scanning or are offline are left out.
std::set<std::string> readyVolumeIDs(const DupModel::Volumes& volumes) {
    std::set<std::string> ids;
    for (const auto& volume : volumes)
        if (!volume->scanning.get() && !volume->offline.get()) ids.insert(volume->id());
    return ids;
}

void DuplicatesView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only an empty selection is filled, so a choice made earlier survives the window being shown
    // again.
    if (model_.volumeIDs->empty()) model_.volumeIDs.set(readyVolumeIDs(app_.volumes.get()));
}

void DuplicatesView::keyPressEvent(QKeyEvent* event) {
    // Return or Enter runs the search only while the button is visible and enabled: not during a
    // run, and not with no volume picked.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && search_->isVisible() &&
        search_->isEnabled()) {
        search_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DuplicatesView::syncVolumeBoxes() {
    std::vector<std::shared_ptr<VolumeState>> shown;
    for (const auto& volume : app_.volumes.get())
        if (!volume->offline.get()) shown.push_back(volume);
    // The volumes are compared with the current boxes by pointer and in order; any difference in
    // membership or order rebuilds every box.
    const bool same = std::equal(shown.begin(), shown.end(), volumeBoxes_.begin(), volumeBoxes_.end(),
                                 [](const auto& volume, const auto& entry) { return volume == entry.first; });
    if (same) return;
    // Deleting a box also takes it out of the layout.
    for (auto& [volume, box] : volumeBoxes_) delete box;
    volumeBoxes_.clear();
    auto* layout = static_cast<QVBoxLayout*>(volumeColumn_->layout());
    for (const auto& volume : shown) {
        auto* box = new QCheckBox(volumeColumn_);
        layout->addWidget(box);
        const std::string id = volume->id();
        // The handler captures the volume's id by value, so it does not depend on the volume
        // object.
        connect(box, &QCheckBox::toggled, this, [this, id](bool on) { setMember(model_.volumeIDs, id, on); });
        volumeBoxes_.emplace_back(volume, box);
    }
}

void DuplicatesView::refresh() {
    volumes_.follow(app_.volumes.get());
    // The boxes are synced first, so the loop below sets text and state on the current set.
    syncVolumeBoxes();
    const bool running = model_.running.get();
    for (const auto& [volume, box] : volumeBoxes_) {
        // Signals are blocked while state is written back, so setChecked does not reach the toggle
        // handlers and publish a second time.
        const QSignalBlocker quiet(box);
        const bool scanning = volume->scanning.get();
        box->setText(qs(dupes::volumeLabel(volume->name(), scanning)));
        box->setChecked(model_.volumeIDs->contains(volume->id()));
        // A scanning volume, or any volume during a run, cannot be toggled.
        box->setEnabled(!scanning && !running);
    }
    const bool fpcalcFound = model_.fpcalc().has_value();
    for (const auto& [stage, box] : stageBoxes_) {
        const auto state = dupes::stageBox(stage, model_.enabled.get(), fpcalcFound, running);
        const QSignalBlocker quiet(box);
        box->setText(qs(state.label));
        box->setChecked(state.checked);
        box->setEnabled(state.enabled);
    }
    search_->setVisible(!running);
    // Search needs at least one volume picked.
    search_->setEnabled(!model_.volumeIDs->empty());
    cancel_->setVisible(running);

    // After a run, the progress rows stay visible while any stage has a record.
    progress_->setVisible(running || !model_.stages->empty());
    const auto shownStages = dupes::progressStages(model_.enabled.get());
    for (const auto& [stage, widgets] : rows_) {
        const bool shown = std::find(shownStages.begin(), shownStages.end(), stage) != shownStages.end();
        widgets.row->setVisible(shown);
        const auto found = model_.stages->find(stage);
        const auto row = dupes::progressRow(
            found == model_.stages->end() ? std::nullopt : std::optional<DupModel::StageState>(found->second));
        widgets.bar->setValue(static_cast<int>(std::lround(row.value * kBarSteps)));
        widgets.status->setText(qs(row.status));
    }

    const auto& groups = model_.groups.get();
    const std::string& message = model_.message.get();
    // The summary row shows when there are groups or a message. A message with no groups is drawn
    // in the primary tone.
    summaryRow_->setVisible(!groups.empty() || !message.empty());
    summary_->setVisible(!groups.empty());
    if (!groups.empty())
        summary_->setText(qs(dupes::summary(static_cast<std::int64_t>(groups.size()), model_.surplusFiles(),
                                            audio::DupExport::surplusBytes(groups))));
    message_->setText(message.empty() ? QString() : qs(core::tr(message)));
    message_->setTone(groups.empty() ? TextTone::primary : TextTone::secondary);
    message_->setVisible(!message.empty());
    exportCsv_->setEnabled(!groups.empty());
    exportM3u_->setEnabled(!groups.empty());

    if (groupsChanged_) {
        groupsChanged_ = false;
        // The flag is cleared before the tree's model is given the list, so later refreshes skip
        // this step until the groups change again.
        groups_->setGroups(groups);
    }
}

void DuplicatesView::memberClicked(const QModelIndex& index) {
    const audio::DupGroup* group = groups_->groupAt(index);
    // Group rows are ignored. A click anywhere on a member row, not only on its mark, makes it the
    // keeper by its position in the group.
    if (!group || !groups_->memberAt(index)) return;
    model_.setKeep(group->id, index.row());
}

std::unique_ptr<QMenu> DuplicatesView::memberMenu(const QModelIndex& index) {
    const audio::DupGroup* group = groups_->groupAt(index);
    const audio::DupMember* member = groups_->memberAt(index);
    if (!group || !member) return nullptr;
    const std::string path = dupes::menuPath(model_.searched(), *member);
    // The menu's actions capture the path, the group id and the position by value, not the group
    // or member pointers.
    const std::int64_t groupID = group->id;
    const int position = index.row();
    auto menu = std::make_unique<QMenu>(this);
    menu->addAction(qs(core::tr("Show in File Manager")), this, [this, path] { desktop_.reveal({path}); });
    menu->addAction(qs(core::tr("Copy path")), this, [path] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(qs(path));
    });
    menu->addAction(qs(core::tr("Mark as the version to keep")), this,
                    [this, groupID, position] { model_.setKeep(groupID, position); });
    return menu;
}

void DuplicatesView::exportList(bool csv) {
    // The report dialogs are presented over this view's window; `csv` chooses the CSV export,
    // otherwise the M3U of surplus files.
    PresentedReportDialogs dialogs(dialogs_, window());
    model_.exportList(csv, dialogs);
}

}  // namespace quorvanta::app
