/*
 * Lays out the search window's content: a top bar with the query field, chips, hidden-files box
 * and drive banner; a results area; and a status bar. Edits flow from the field into the model
 * through setQuery, and refresh, run at construction and handed to refresh_ with the model's
 * objectWillChange, writes the model back into the widgets. The results and at most one cover
 * share a grid cell, and updateCover swaps the cover only when the overlay decided from the
 * model's facts changes. The view also installs itself as the model's focusQuery and handles
 * Return, Down, Up, Escape and the Find shortcut.
 */
#include "QuorvantaApp/SearchView/SearchView.h"

#include "QuorvantaApp/ResultStates/EmptySources.h"
#include "QuorvantaApp/ResultStates/EmptyState.h"
#include "QuorvantaApp/ResultStates/NoHitsState.h"
#include "QuorvantaApp/ResultStates/ScanState.h"
#include "QuorvantaApp/ResultsTable/ResultsTable.h"
#include "QuorvantaApp/SearchView/PlainButton.h"
#include "QuorvantaApp/SearchView/SearchHistoryButton.h"
#include "QuorvantaApp/StatusBar/StatusBar.h"
#include "QuorvantaApp/Theme/Theme.h"
#include "QuorvantaApp/TopBar/CategoryChip.h"
#include "QuorvantaApp/TopBar/NewDriveBanner.h"
#include "QuorvantaApp/Widgets/Fonts.h"
#include "QuorvantaApp/Widgets/ToneWidgets.h"
#include "QuorvantaApp/model/app/AppModel.h"
#include "QuorvantaApp/model/history/SearchHistoryModel.h"
#include "QuorvantaApp/model/search/ResultSet.h"
#include "QuorvantaCore/lang/Tr.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/notify/NotificationNames.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace quorvanta::app {
namespace {

// A widget that fills itself with one of the theme's colours.
class Ground final : public QWidget {
public:
    // The colour is resolved against the current palette at each paint, so a palette change shows
    // at the next repaint.
    Ground(const DynamicColour& colour, QWidget* parent) : QWidget(parent), colour_(colour) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), colour_.in(palette()));
    }

private:
    const DynamicColour colour_;
};

// The chips' scroll area: no scroll bars, and the wheel scrolls sideways.
class ChipScroll final : public QScrollArea {
public:
    explicit ChipScroll(QWidget* parent) : QScrollArea(parent) {
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFrameShape(QFrame::NoFrame);
        // Not resizable: the chip row keeps its own width and is scrolled within the viewport.
        setWidgetResizable(false);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The viewport draws no background, so the bar's ground shows behind the chips.
        viewport()->setAutoFillBackground(false);
    }

    // The hint follows the chip row; with no widget it is an empty size.
    QSize sizeHint() const override { return widget() ? widget()->sizeHint() : QSize(); }
    // The width may shrink to 0, since the chips scroll; the height stays that of the row.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void wheelEvent(QWheelEvent* event) override {
        const QPoint delta = event->angleDelta();
        // A sideways turn is used when present; otherwise the vertical turn scrolls sideways. One
        // notch down gives a y of -120, which raises the value by 120 and shows chips further
        // right.
        const int step = delta.x() != 0 ? delta.x() : delta.y();
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - step);
        event->accept();
    }
};

// The keypad modifier is ignored, so the keypad's Enter counts as plain; any other modifier makes
// the key not plain.
bool plainKey(const QKeyEvent& event) { return (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier; }

}  // namespace

// The query text: its Return, Down and Up keys go to the view first.
class SearchView::QueryField final : public QLineEdit {
public:
    explicit QueryField(SearchView& view, QWidget* parent) : QLineEdit(parent), view_(view) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (plainKey(*event)) {
            bool taken = false;
            switch (event->key()) {
                case Qt::Key_Return:
                case Qt::Key_Enter:
                    taken = view_.submit();
                    break;
                case Qt::Key_Down:
                    taken = view_.moveDown();
                    break;
                case Qt::Key_Up:
                    taken = view_.recall();
                    break;
                default:
                    break;
            }
            // A key the view does not take, including Up when recall has nothing older, gets the
            // field's default handling.
            if (taken) {
                event->accept();
                return;
            }
        }
        QLineEdit::keyPressEvent(event);
    }

private:
    SearchView& view_;
};

// The rounded box around the query row's field; its accent frame shows while the field has focus.
class SearchView::FieldBox final : public QWidget {
public:
    FieldBox(QWidget* field, QWidget* parent) : QWidget(parent), field_(field) {
        setFixedHeight(kFieldHeight);
        // The box watches the field's focus changes to repaint its frame.
        field_->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
        // The base result is passed on, so the filter consumes none of the field's events.
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect());
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::field.in(palette()));
        painter.drawRoundedRect(box, kFieldRadius, kFieldRadius);
        if (field_->hasFocus()) {
            // Stroked inside the edge.
            const qreal inset = kFocusFrameWidth / 2;
            // The inset moves the pen's centre half its width inward, and the radius shrinks by
            // the same amount so the stroke follows the fill's curve: a width of 2 gives an inset
            // and a radius reduction of 1.
            painter.setPen(QPen(Theme::accent.in(palette()), kFocusFrameWidth));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), kFieldRadius - inset,
                                    kFieldRadius - inset);
        }
    }

private:
    QWidget* const field_;
};

// The model's focusQuery while this view is installed; told apart from another's by `view`.
struct SearchView::FocusQuery {
    SearchView* view;
    // A named type rather than a lambda, so the destructor can find it with target<FocusQuery>()
    // and compare its view.
    void operator()() const { view->focusQuery(); }
};

SearchView::SearchView(AppModel& model, SearchHistoryModel& history, ResultsFactory results, QWidget* parent)
    : QWidget(parent), model_(model), history_(history), refresh_(this, [this] { refresh(); }) {
    setMinimumSize(kMinimumWidth, kMinimumHeight);

    // The top bar: the query row, the chip row and the banner.
    auto* top = new Ground(Theme::bar, this);
    auto* topColumn = new QVBoxLayout(top);
    topColumn->setContentsMargins(0, 0, 0, 0);
    topColumn->setSpacing(0);

    auto* queryRow = new QWidget(top);
    queryRow->setFixedHeight(kQueryRowHeight);
    auto* queryLine = new QHBoxLayout(queryRow);
    // The trailing padding on both sides: a Linux window's decorations lie outside its content.
    queryLine->setContentsMargins(kRowPadding, 0, kRowPadding, 0);
    // The field is made first without a parent because FieldBox needs it to install its filter,
    // then moved into the box.
    field_ = new QueryField(*this, nullptr);
    auto* box = new FieldBox(field_, queryRow);
    field_->setParent(box);
    auto* boxLine = new QHBoxLayout(box);
    boxLine->setContentsMargins(kFieldPadding, 0, kFieldPadding, 0);
    boxLine->setSpacing(kFieldSpacing);
    auto* magnifier = new ToneGlyph("magnifyingglass", TextTone::secondary, box);
    magnifier->setFont(Fonts::system(kMagnifierSize, QFont::Medium));
    field_->setFont(Fonts::system(kQueryFontSize));
    field_->setFrame(false);
    field_->setPlaceholderText(QString::fromStdString(core::tr("Search files — e.g. remix ext:flac size:>10mb")));
    // A transparent base lets the box's rounded ground show through the field.
    QPalette fieldPalette = field_->palette();
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    field_->setPalette(fieldPalette);
    historyButton_ = new SearchHistoryButton(model_, history_, box);
    historyButton_->button()->setFont(Fonts::system(kMagnifierSize));
    clear_ = new PlainButton(box);
    clear_->setGlyph("xmark.circle.fill");
    clear_->setGlyphTone(TextTone::tertiary);
    clear_->setFont(Fonts::system(kMagnifierSize));
    boxLine->addWidget(magnifier, 0, Qt::AlignVCenter);
    boxLine->addWidget(field_, 1, Qt::AlignVCenter);
    boxLine->addWidget(historyButton_, 0, Qt::AlignVCenter);
    boxLine->addWidget(clear_, 0, Qt::AlignVCenter);
    queryLine->addWidget(box, 1, Qt::AlignVCenter);
    topColumn->addWidget(queryRow);

    auto* chipLine = new QHBoxLayout;
    chipLine->setContentsMargins(kRowPadding, 0, kRowPadding, kChipRowBottomPadding);
    chipLine->setSpacing(kChipSpacing);
    auto* scroll = new ChipScroll(top);
    // The chip row is created without a parent; setWidget hands it to the scroll area.
    chips_ = new CategoryChipRow(model_);
    scroll->setWidget(chips_);
    // The scroll area fills its widget with the window colour; the chips lie on the bar.
    chips_->setAutoFillBackground(false);
    // The height is fixed from the chips' hint at this moment.
    scroll->setFixedHeight(chips_->sizeHint().height());
    junk_ = new QCheckBox(QString::fromStdString(core::tr("Hidden files")), top);
    junk_->setFont(Fonts::system(kCheckboxFontSize));
    junk_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    chipLine->addWidget(scroll, 1, Qt::AlignVCenter);
    chipLine->addSpacing(kCheckboxGap);
    chipLine->addWidget(junk_, 0, Qt::AlignVCenter);
    topColumn->addLayout(chipLine);

    banner_ = new NewDriveBanner(model_, top);
    topColumn->addWidget(banner_);

    // The results area: the results with at most one cover over them, in one cell.
    auto* areaGround = new Ground(Theme::base, this);
    area_ = new QGridLayout(areaGround);
    area_->setContentsMargins(0, 0, 0, 0);
    auto* holder = new QWidget(areaGround);
    auto* holderLine = new QVBoxLayout(holder);
    holderLine->setContentsMargins(kResultsPadding, 0, kResultsPadding, 0);
    // Without a factory the ordinary results table is used.
    results_ = results ? results(model_, holder) : new ResultsTable(model_, holder);
    holderLine->addWidget(results_);
    area_->addWidget(holder, 0, 0);

    status_ = new StatusBar(model_, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(top);
    column->addWidget(areaGround, 1);
    column->addWidget(status_);

    // textChanged also fires on setText, so showQuery blocks signals when it writes the model's
    // text back.
    QObject::connect(field_, &QLineEdit::textChanged, this,
                     [this](const QString& text) { model_.setQuery(text.toStdString()); });
    // showQuery runs at once so the field empties and the clear button hides without waiting for a
    // refresh.
    QObject::connect(clear_, &PlainButton::clicked, this, [this] {
        model_.setQuery("");
        showQuery();
        focusQuery();
    });
    // clicked fires only on user action, not on the setChecked in refresh, so the model is not
    // written back to itself.
    QObject::connect(junk_, &QCheckBox::clicked, this, [this](bool on) { model_.setShowJunk(on); });

    auto* find = new QShortcut(QKeySequence::Find, this);
    // Active only while this view or one of its children has focus.
    find->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(find, &QShortcut::activated, this, [this] {
        focusQuery();
        field_->selectAll();
    });
    // Replaces any earlier view's handler; the destructor removes it only if it is still this one.
    model_.focusQuery = FocusQuery{this};

    refresh_.follow(model_.objectWillChange);
    // The kFocusSearch notification, observed with the model's main queue, also focuses the field.
    focusRequests_ = platform::NotificationCenter::standard().observe(platform::notification_names::kFocusSearch,
                                                                      model_.mainQueue(), [this] { focusQuery(); });
    // Brings the widgets in line with the model before the first change arrives.
    refresh();
}

SearchView::~SearchView() {
    // A view built later (a rebuilt window) may have installed its own by now.
    if (const auto* installed = model_.focusQuery.target<FocusQuery>(); installed && installed->view == this)
        model_.focusQuery = nullptr;
}

QLineEdit* SearchView::queryField() const { return field_; }

Overlay SearchView::overlay() const {
    // Gathers the model's facts and leaves the choice of overlay to app::overlay; firstScanning is
    // set only to the first volume in list order whose scanning is true.
    OverlayFacts facts;
    const auto& volumes = model_.volumes.get();
    facts.noVolumes = volumes.empty();
    facts.rowsEmpty = model_.results.get()->rows().empty();
    facts.showsEmptyState = model_.showsEmptyState();
    for (const auto& volume : volumes)
        if (volume->scanning.get()) {
            facts.firstScanning = volume;
            break;
        }
    facts.sorting = model_.sorting.get();
    facts.queryError = model_.queryError.get().has_value();
    return app::overlay(facts);
}

void SearchView::refresh() {
    // Each refresh re-follows the current volume list, then updates the query, the checkbox and
    // the cover.
    volumes_.follow(model_.volumes.get());
    showQuery();
    junk_->setChecked(model_.showJunk.get());
    updateCover(overlay());
}

void SearchView::showQuery() {
    const QString query = QString::fromStdString(model_.query.get());
    // Written only when it differs, so the user's cursor is not moved while typing.
    if (field_->text() != query) {
        // Not an edit: the model has the text already, and a second write would search again.
        const QSignalBlocker quiet(field_);
        field_->setText(query);
        // The cursor goes to the end; size() counts UTF-16 units, as the cursor position does.
        field_->setCursorPosition(static_cast<int>(query.size()));
    }
    clear_->setVisible(!query.isEmpty());
}

void SearchView::focusQuery() { field_->setFocus(Qt::OtherFocusReason); }

bool SearchView::submit() {
    // The query is recorded as typed; the table takes focus only if a focusTable handler is set.
    // Returning true keeps Return from the field's own handling.
    history_.record(model_.query.get());
    if (const auto focusTable = model_.focusTable) focusTable();
    return true;
}

bool SearchView::moveDown() {
    // True even with no handler, so Down never reaches the field.
    if (const auto focusTable = model_.focusTable) focusTable();
    return true;
}

bool SearchView::recall() {
    const auto older = history_.recallOlder(model_.query.get());
    // No older entry: Up falls through to the field.
    if (!older) return false;
    model_.setQuery(*older);
    showQuery();
    return true;
}

void SearchView::updateCover(const Overlay& now) {
    // An unchanged overlay keeps the current cover, so a refresh that changes nothing does not
    // rebuild it.
    if (now == shownOverlay_) return;
    shownOverlay_ = now;
    if (cover_) {
        // The old cover is taken out of the cell and hidden at once, and deleted when control
        // returns to the event loop.
        area_->removeWidget(cover_);
        cover_->hide();
        cover_->deleteLater();
        cover_ = nullptr;
    }
    QWidget* state = nullptr;
    switch (now.kind) {
        case Overlay::Kind::none:
            // No cover: the results show.
            return;
        case Overlay::Kind::noSources:
            state = new EmptySources;
            break;
        case Overlay::Kind::scanning:
            state = new ScanState(now.volume);
            break;
        case Overlay::Kind::empty:
            state = new EmptyState(model_);
            break;
        case Overlay::Kind::noHits:
            state = new NoHitsState;
            break;
    }
    // Painted with the panel's ground, so nothing of the results shows through.
    cover_ = new Ground(Theme::base, area_->parentWidget());
    auto* fill = new QVBoxLayout(cover_);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(state);
    // The same cell as the results' holder, raised above it.
    area_->addWidget(cover_, 0, 0);
    cover_->raise();
    cover_->show();
}

void SearchView::keyPressEvent(QKeyEvent* event) {
    // Plain Escape hides the search by notification; Escape with modifiers and every other key go
    // to the base class.
    if (event->key() == Qt::Key_Escape && plainKey(*event)) {
        platform::NotificationCenter::standard().post(platform::notification_names::kHideSearch);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SearchView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each showing puts the cursor in the query field.
    focusQuery();
}

void SearchView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::base.in(palette()));
}

}  // namespace quorvanta::app
