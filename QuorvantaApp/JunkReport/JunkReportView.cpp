/*
 * Builds the drive clean-up report widget and keeps it current: a title, an explanatory paragraph,
 * a status row with spinner, status text and export button, and a three-column tree of junk counts
 * per volume. The constructor lays out the widgets, subscribes a coalesced refresh to the model's
 * objectWillChange, then draws once. Each time the view is shown it asks the model to recount with
 * the application's volumes. refresh reads the model's working flag and per-volume results,
 * updates the status row every time, and rebuilds the tree only when the results differ from the
 * last shown copy or a palette change cleared listed_.
 */
#include "QuorvantaApp/JunkReport/JunkReportView.h"

#include "QuorvantaApp/Widgets/Fonts.h"
#include "QuorvantaApp/Widgets/QtText.h"
#include "QuorvantaApp/Widgets/Spinner.h"
#include "QuorvantaApp/Widgets/TextTone.h"
#include "QuorvantaApp/Widgets/ToneWidgets.h"
#include "QuorvantaApp/model/app/AppModel.h"
#include "QuorvantaApp/shell/PresentedReportDialogs.h"
#include "QuorvantaCore/index_engine/ScanRules.h"
#include "QuorvantaCore/lang/Lang.h"
#include "QuorvantaCore/lang/Tr.h"
#include "QuorvantaCore/util/AppInfo.h"
#include "QuorvantaCore/util/Format.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quorvanta::app {

namespace {

constexpr int kPadding = 20;
constexpr int kSpacing = 12;
constexpr int kStatusSpacing = 6;
constexpr qreal kRowFontSize = 12;
constexpr int kSectionHeight = 26;
constexpr int kRowHeight = 22;

enum Column { kindColumn, filesColumn, sizeColumn };

}  // namespace

// Only the model's other marker and the trash kind name are translated; any other kind string
// passes through unchanged.
std::string JunkReportView::kindLabel(const std::string& kind) {
    if (kind == core::JunkReport::other) return core::tr("Other");
    // The kind keeps the other system's name in the export; here it says what Linux calls them.
    if (kind == index_engine::kTrashesName) return core::tr("Trash folders (.Trash-UID, .Trashes)");
    return kind;
}

// Sums files and bytes over every row of every volume, then formats both in the interface locale.
// Example: rows of 3 files / 100 bytes and 2 files / 50 bytes on two volumes give 5 files and 150
// bytes.
std::string JunkReportView::total(const JunkModel::PerVolume& perVolume) {
    std::int64_t files = 0;
    std::uint64_t bytes = 0;
    for (const auto& volume : perVolume)
        for (const auto& row : volume.rows) {
            files += row.files;
            bytes += row.bytes;
        }
    const auto locale = core::Lang::locale();
    return core::tr("Total: %@ files · %@", core::Format::count(files, locale), core::Format::size(bytes, locale));
}

JunkReportView::JunkReportView(JunkModel& model, AppModel& app, DialogPresenter& dialogs, QWidget* parent)
    : QWidget(parent),
      model_(model),
      app_(app),
      dialogs_(dialogs),
      spinner_(new Spinner(Spinner::Size::mini, this)),
      status_(new QLabel(this)),
      export_(new QPushButton(qs(core::tr("Export CSV …")), this)),
      list_(new QTreeWidget(this)),
      refresh_(this, [this] { refresh(); }) {
    // The intro paragraph wraps at kMinimumWidth - 2 * kPadding = 520 - 40 = 480, the content
    // width at this minimum size.
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    root->setSpacing(kSpacing);

    auto* title = new QLabel(qs(core::tr("Drive clean-up report")), this);
    title->setFont(Fonts::system(17, QFont::Bold));
    root->addWidget(title);
    auto* intro = new ToneParagraph(TextTone::secondary, kMinimumWidth - 2 * kPadding, this);
    intro->setFont(Fonts::system(12));
    intro->setText(
        qs(core::tr("System junk (._*, .DS_Store, Thumbs.db, desktop.ini, $RECYCLE.BIN …) per drive, counted "
                    "from the index. %@ only counts and exports a list — nothing is deleted or moved.",
                    core::AppInfo::name())));
    root->addWidget(intro);

    auto* status = new QHBoxLayout;
    status->setSpacing(kStatusSpacing);
    status->addWidget(spinner_);
    status->addWidget(status_);
    status->addStretch(1);
    status->addWidget(export_);
    root->addLayout(status);
    // The dialog wrapper is built on each click from the presenter and the current top-level
    // window, so the export's chooser and alerts attach to whatever window holds the view then.
    connect(export_, &QPushButton::clicked, this, [this] {
        PresentedReportDialogs dialogs(dialogs_, window());
        model_.exportList(dialogs);
    });

    // Hidden header, no selection and no focus: the tree is a read-only report.
    list_->setColumnCount(3);
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    list_->setItemsExpandable(false);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setFont(Fonts::system(kRowFontSize));
    list_->header()->setStretchLastSection(false);
    // Only the Kind column stretches; files and size keep fixed widths of 120 and 90, so long
    // labels take the spare width and the numbers stay in line.
    list_->header()->setSectionResizeMode(kindColumn, QHeaderView::Stretch);
    list_->header()->setSectionResizeMode(filesColumn, QHeaderView::Fixed);
    list_->header()->setSectionResizeMode(sizeColumn, QHeaderView::Fixed);
    list_->header()->resizeSection(filesColumn, kFilesWidth);
    list_->header()->resizeSection(sizeColumn, kSizeWidth);
    root->addWidget(list_, 1);

    refresh_.follow(model_.objectWillChange);
    // Called directly so the view shows the model's current state before any change notification
    // arrives.
    refresh();
}

JunkReportView::~JunkReportView() = default;

void JunkReportView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The files column's faint colour is taken from the palette: list the rows again in the new one.
    if (event->type() == QEvent::PaletteChange) {
        // Clearing listed_ forces a rebuild even though the results equal shown_; request merges
        // this with other pending refreshes.
        listed_ = false;
        refresh_.request();
    }
}

void JunkReportView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.refresh(app_.volumes.get());
}

void JunkReportView::refresh() {
    const bool working = model_.working.get();
    const auto& perVolume = model_.perVolume.get();
    spinner_->setVisible(working);
    QFont font = status_->font();
    // Only the total is bold; "Calculating …" and the empty message stay regular.
    font.setBold(!working && !perVolume.empty());
    status_->setFont(font);
    status_->setText(qs(working             ? core::tr("Calculating …")
                        : perVolume.empty() ? core::tr("No system junk found.")
                                            : total(perVolume)));
    export_->setEnabled(!perVolume.empty());

    // Notifications that leave the results unchanged skip clearing and rebuilding the items.
    if (listed_ && perVolume == shown_) return;
    listed_ = true;
    shown_ = perVolume;
    list_->clear();
    const QColor secondary = TextTones::colour(TextTone::secondary, palette());
    const auto locale = core::Lang::locale();
    QFont heading = list_->font();
    heading.setBold(true);
    for (const auto& volume : perVolume) {
        auto* section = new QTreeWidgetItem(list_, {qs(volume.volume)});
        // Section rows span all three columns and are enabled but not selectable.
        section->setFirstColumnSpanned(true);
        section->setFont(kindColumn, heading);
        section->setFlags(Qt::ItemIsEnabled);
        section->setSizeHint(kindColumn, QSize(0, kSectionHeight));
        for (const auto& row : volume.rows) {
            auto* line = new QTreeWidgetItem(
                section, {qs(kindLabel(row.kind)), qs(core::tr("%@ files", core::Format::count(row.files, locale))),
                          qs(core::Format::size(row.bytes, locale))});
            line->setFlags(Qt::ItemIsEnabled);
            line->setTextAlignment(filesColumn, Qt::AlignRight | Qt::AlignVCenter);
            line->setTextAlignment(sizeColumn, Qt::AlignRight | Qt::AlignVCenter);
            line->setForeground(filesColumn, secondary);
            line->setSizeHint(kindColumn, QSize(0, kRowHeight));
        }
    }
    // Users cannot expand items and the root is undecorated, so sections must be opened here or
    // their rows stay hidden.
    list_->expandAll();
}

}  // namespace quorvanta::app
