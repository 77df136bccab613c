/*
 * Builds one Row per candidate drive of the draft, above a message line. Each Row reads its
 * drive's SourceConfig from the draft, shows it, and writes user edits back through edit() as a
 * whole config. Changes reach the view through the editor's coalesced refresh. The refresh
 * rebuilds all rows only when the draft's drive list no longer matches them, and otherwise lets
 * each row sync. Folder picking goes through pick(), whose answer, unless the chooser was
 * cancelled, becomes the orange message under the rows.
 */
#include "QuorvantaApp/Sources/SourcesEditor.h"

#include "QuorvantaApp/Sources/NetworkRescanRow.h"
#include "QuorvantaApp/Sources/Pick.h"
#include "QuorvantaApp/Widgets/Fonts.h"
#include "QuorvantaApp/Widgets/Glyph.h"
#include "QuorvantaApp/Widgets/GlyphButton.h"
#include "QuorvantaApp/Widgets/ToneLabel.h"
#include "QuorvantaApp/Widgets/ToneWidgets.h"
#include "QuorvantaApp/model/sources/SourceDraft.h"
#include "QuorvantaApp/model/sources/SourceRules.h"
#include "QuorvantaCore/lang/Tr.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QAbstractButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace quorvanta::app {
namespace {

std::string_view driveGlyph(const Candidate& candidate) {
    // Internal is checked first, so a candidate flagged both internal and network gets the
    // internal drive symbol.
    if (candidate.isInternal) return "internaldrive";
    return candidate.isNetwork ? "network" : "externaldrive";
}

// A stack indented on the leading side, without margins of its own otherwise.
QVBoxLayout* indented(QWidget* box, int spacing) {
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(SourcesEditor::kIndent, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

}  // namespace

SourcesEditor::FolderLine::FolderLine(const std::string& folder, const std::string& includedIn, QWidget* parent)
    : QWidget(parent),
      folder_(folder),
      remove_(new GlyphButton("minus.circle", this)),
      includedIn_(new ToneLabel(TextTone::secondary, QString::fromStdString(includedIn), this)) {
    setFont(Fonts::system(kFolderSize));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    constexpr int kGap = 6;
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(kGap);
    auto* glyph = new ToneGlyph("folder", TextTone::secondary, this);
    line->addWidget(glyph, 0, Qt::AlignVCenter);
    // Stretch 1 lets the path take the spare width, keeping the remove button at the right edge.
    line->addWidget(new MiddleText(fullText(), this), 1, Qt::AlignVCenter);
    line->addWidget(remove_, 0, Qt::AlignVCenter);
    column->addLayout(line);
    // Under the path, where the path's text begins.
    includedIn_->setFont(Fonts::system(kCaptionSize));
    includedIn_->setTextFormat(Qt::PlainText);
    includedIn_->setWordWrap(true);
    // Built from the glyph's size hint plus the same gap as the line, so the hint stays aligned
    // under the path if either changes.
    includedIn_->setContentsMargins(glyph->sizeHint().width() + kGap, 0, 0, 0);
    includedIn_->setVisible(!includedIn.empty());
    column->addWidget(includedIn_);
}

// Prepends a slash to the stored folder: "Users/a" reads "/Users/a".
QString SourcesEditor::FolderLine::fullText() const { return QString::fromStdString("/" + folder_); }

// The radio buttons and the folder widgets are parented to options_ and folders_, which are
// declared, and so built, before them. folderLines_ starts without a parent and is later owned
// through addLayout.
SourcesEditor::Row::Row(SourcesEditor& editor, SourceDraft& draft, const Candidate& candidate, AppModel* model)
    : QWidget(&editor),
      editor_(editor),
      draft_(draft),
      candidate_(candidate),
      // A drive's name is text, never a mnemonic.
      enabled_(new QCheckBox(QString::fromStdString(candidate.name).replace(u'&', QStringLiteral("&&")), this)),
      options_(new QWidget(this)),
      wholeOff_(new QRadioButton(options_)),
      wholeOn_(new QRadioButton(options_)),
      warning_(new QWidget(this)),
      folders_(new QWidget(this)),
      folderLines_(new QVBoxLayout),
      add_(new QPushButton(QString::fromStdString(core::tr("Add folder …")), folders_)),
      empty_(new ToneLabel(TextTone::secondary,
                           QString::fromStdString(core::tr("No folder chosen: this drive is not indexed.")),
                           folders_)) {
    // A fixed vertical policy keeps each row at its content height instead of stretching it in the
    // list.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kRowPadding, kRowPadding, kRowPadding, kRowPadding);
    column->setSpacing(kRowSpacing);

    enabled_->setFont(Fonts::system(kNameSize, QFont::DemiBold));
    updateIcon();
    // clicked, unlike toggled, is not emitted by setChecked, so sync() can set the box without
    // writing back into the draft.
    QObject::connect(enabled_, &QCheckBox::clicked, this,
                     [this](bool on) { edit([on](SourceConfig& config) { config.enabled = on; }); });
    column->addWidget(enabled_);

    if (candidate_.isNetwork) {
        // A drive with no stored rescan interval is shown as manual.
        rescan_ = new NetworkRescanRow(
            candidate_,
            {[this] { return draft_.config(candidate_).rescan.value_or(core::RescanInterval::manual); },
             [this](core::RescanInterval interval) {
                 edit([interval](SourceConfig& config) { config.rescan = interval; });
             }},
            model, this);
        rescanBox_ = new QWidget(this);
        indented(rescanBox_, 0)->addWidget(rescan_);
        column->addWidget(rescanBox_);
    }

    // Options in the order the drive names them: the system disk's recommended choice first.
    auto* group = new QButtonGroup(options_);
    auto* optionColumn = indented(options_, 2);
    if (candidate_.isInternal) {
        wholeOff_->setText(QString::fromStdString(core::tr("Personal folders (recommended)")));
        wholeOn_->setText(QString::fromStdString(core::tr("Entire system disk including system folders")));
        optionColumn->addWidget(wholeOff_);
        optionColumn->addWidget(wholeOn_);
    } else {
        wholeOn_->setText(QString::fromStdString(core::tr("Whole drive")));
        wholeOff_->setText(QString::fromStdString(core::tr("Selected folders only")));
        optionColumn->addWidget(wholeOn_);
        optionColumn->addWidget(wholeOff_);
    }
    group->addButton(wholeOn_);
    group->addButton(wholeOff_);
    QObject::connect(wholeOn_, &QRadioButton::clicked, this,
                     [this] { edit([](SourceConfig& config) { config.whole = true; }); });
    QObject::connect(wholeOff_, &QRadioButton::clicked, this,
                     [this] { edit([](SourceConfig& config) { config.whole = false; }); });
    column->addWidget(options_);

    auto* warningLine = new QHBoxLayout(warning_);
    warningLine->setContentsMargins(kIndent, 0, 0, 0);
    warningLine->setSpacing(4);
    auto* mark = new ToneGlyph("exclamationmark.triangle", TextTone::orange, warning_);
    mark->setFont(Fonts::system(kCaptionSize));
    auto* text = new ToneLabel(TextTone::orange,
                               QString::fromStdString(core::tr("System, application and library folders become "
                                                               "searchable too. For safety, only turn this on if "
                                                               "you want it.")),
                               warning_);
    text->setFont(Fonts::system(kCaptionSize));
    text->setWordWrap(true);
    warningLine->addWidget(mark, 0, Qt::AlignTop);
    warningLine->addWidget(text, 1);
    column->addWidget(warning_);

    auto* folderColumn = indented(folders_, kFolderSpacing);
    folderLines_->setContentsMargins(0, 0, 0, 0);
    folderLines_->setSpacing(kFolderSpacing);
    folderColumn->addLayout(folderLines_);
    add_->setFont(Fonts::system(11));
    add_->setAutoDefault(false);
    // Goes through the editor so a refusal lands in the shared message line under all rows.
    QObject::connect(add_, &QPushButton::clicked, this, [this] { editor_.pickFolders(candidate_); });
    folderColumn->addWidget(add_, 0, Qt::AlignLeft);
    empty_->setFont(Fonts::system(kCaptionSize));
    folderColumn->addWidget(empty_);
    column->addWidget(folders_);
    // Shows the drafted settings at once instead of waiting for the editor's refresh.
    sync();
}

void SourcesEditor::Row::edit(const std::function<void(SourceConfig&)>& change) {
    // Read-modify-write of the whole config: the draft gets it back in one setConfig, and the view
    // updates later through the coalesced refresh.
    SourceConfig config = draft_.config(candidate_);
    change(config);
    draft_.setConfig(candidate_, std::move(config));
}

void SourcesEditor::Row::sync() {
    const SourceConfig config = draft_.config(candidate_);
    enabled_->setChecked(config.enabled);
    if (rescan_) {
        rescan_->sync();
        rescanBox_->setVisible(config.enabled);
    }
    options_->setVisible(config.enabled);
    wholeOn_->setChecked(config.whole);
    wholeOff_->setChecked(!config.whole);
    // The warning needs all three conditions: enabled, the system disk, and the whole-drive
    // option.
    warning_->setVisible(config.enabled && candidate_.isInternal && config.whole);
    folders_->setVisible(config.enabled && !config.whole);
    // Set from the folder list alone; when the whole drive is chosen, its parent folders_ is
    // hidden anyway.
    empty_->setVisible(config.folders.empty());
    // Folder lines are rebuilt only when the list changed. foldersShown_ forces the first pass
    // even though an empty list equals the empty shownFolders_.
    if (foldersShown_ && config.folders == shownFolders_) return;
    // Removal from the layout takes the line out of folderLines() at once; hide clears it from
    // view, and deleteLater defers its deletion to the event loop.
    for (FolderLine* line : folderLines()) {
        folderLines_->removeWidget(line);
        line->hide();
        line->deleteLater();
    }
    // includedIn is indexed per folder below, so the hints must come one per folder in the same
    // order.
    const std::vector<std::string> includedIn = includedInHints(candidate_, config.folders);
    for (std::size_t i = 0; i < config.folders.size(); ++i) {
        const std::string& folder = config.folders[i];
        auto* line = new FolderLine(folder, includedIn[i], folders_);
        // The folder is captured by value, so the handler outlives this loop. std::erase drops
        // every equal entry: removing a from [a, b, a] leaves [b].
        QObject::connect(line->removeButton(), &QAbstractButton::clicked, this, [this, folder] {
            edit([&folder](SourceConfig& changed) { std::erase(changed.folders, folder); });
        });
        folderLines_->addWidget(line);
    }
    shownFolders_ = config.folders;
    foldersShown_ = true;
}

std::vector<SourcesEditor::FolderLine*> SourcesEditor::Row::folderLines() const {
    std::vector<FolderLine*> lines;
    for (int i = 0; i < folderLines_->count(); ++i)
        if (auto* line = dynamic_cast<FolderLine*>(folderLines_->itemAt(i)->widget())) lines.push_back(line);
    return lines;
}

void SourcesEditor::Row::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The ground follows the palette's text colour: black text gives black at 5% opacity, light
    // text in a dark palette gives a faint light ground.
    QColor ground = palette().color(QPalette::WindowText);
    ground.setAlphaF(kGroundOpacity);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(shape, ground);
}

void SourcesEditor::Row::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The icon is a pixmap tinted with the palette colour when it is made, so it must be redrawn
    // after a palette change.
    if (event->type() == QEvent::PaletteChange) updateIcon();
}

void SourcesEditor::Row::updateIcon() {
    // The icon side is the checkbox's text height, so the drive symbol matches the name's size.
    const int side = enabled_->fontMetrics().height();
    enabled_->setIconSize({side, side});
    enabled_->setIcon(Glyph::pixmap(driveGlyph(candidate_), side, palette().color(QPalette::WindowText),
                                    devicePixelRatioF()));
}

SourcesEditor::SourcesEditor(SourceDraft& draft, AppModel* model, DialogPresenter& dialogs, QWidget* parent)
    : QWidget(parent),
      draft_(draft),
      model_(model),
      dialogs_(dialogs),
      list_(new QVBoxLayout(this)),
      messageLine_(new ToneLabel(TextTone::orange, {}, this)),
      refresh_(this, [this] { refresh(); }) {
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(kSpacing);
    messageLine_->setFont(Fonts::system(kCaptionSize));
    messageLine_->setWordWrap(true);
    messageLine_->hide();
    // The message line is added first, and rows are then inserted from index 0, which keeps it
    // below every row.
    list_->addWidget(messageLine_);
    // Each Row syncs itself when built, so no initial refresh call is needed here.
    makeRows();
    refresh_.follow(draft_.objectWillChange);
}

SourcesEditor::~SourcesEditor() = default;

std::vector<SourcesEditor::Row*> SourcesEditor::rows() const {
    std::vector<Row*> found;
    for (int i = 0; i < list_->count(); ++i)
        if (auto* row = dynamic_cast<Row*>(list_->itemAt(i)->widget())) found.push_back(row);
    return found;
}

void SourcesEditor::pickFolders(const Candidate& candidate) {
    // The top-level window parents the chooser. A cancelled chooser yields nullopt and leaves the
    // current message as it is.
    if (auto message = pick(draft_, candidate, dialogs_, window())) setMessage(std::move(*message));
}

void SourcesEditor::setMessage(std::string message) {
    message_ = std::move(message);
    messageLine_->setText(QString::fromStdString(message_));
    messageLine_->setVisible(!message_.empty());
}

void SourcesEditor::makeRows() {
    for (Row* row : rows()) {
        list_->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    int at = 0;
    // Inserting at a counter from 0 keeps the draft's order ahead of the message line: three
    // drives go to indexes 0, 1 and 2, and the message line moves to 3.
    for (const Candidate& candidate : *draft_.candidates)
        list_->insertWidget(at++, new Row(*this, draft_, candidate, model_));
}

void SourcesEditor::refresh() {
    const auto shown = rows();
    const auto& drives = *draft_.candidates;
    // The four-iterator form of std::equal also compares lengths, so a drive added or removed
    // means not same, as does the same count in another order.
    const bool same = std::equal(shown.begin(), shown.end(), drives.begin(), drives.end(),
                                 [](const Row* row, const Candidate& drive) { return row->candidate() == drive; });
    if (!same) makeRows();
    // After makeRows, rows() returns only the new rows, since the old ones have already left the
    // layout.
    for (Row* row : rows()) row->sync();
}

}  // namespace quorvanta::app
