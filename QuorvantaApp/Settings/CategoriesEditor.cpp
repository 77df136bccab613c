/*
 * Turns each control of the categories editor into a whole-list write: edit, addCategory and
 * deleteCategory copy Prefs::categories(), change the copy and pass it to setCategories. Shown
 * values come back from the preferences. refresh runs in the constructor and through refresh_
 * after the preferences announce a change, and it either rebuilds the rows or syncs each row to
 * its stored category. A row keeps only its category id and looks the category up by that id on
 * each edit.
 */
#include "QuorvantaApp/Settings/CategoriesEditor.h"

#include "QuorvantaApp/Settings/SettingsForm.h"
#include "QuorvantaApp/Widgets/Fonts.h"
#include "QuorvantaApp/Widgets/Glyph.h"
#include "QuorvantaApp/Widgets/GlyphButton.h"
#include "QuorvantaApp/Widgets/ToneLabel.h"
#include "QuorvantaApp/model/prefs/Prefs.h"
#include "QuorvantaApp/model/sources/SourceRules.h"
#include "QuorvantaCore/lang/Tr.h"
#include "QuorvantaCore/query/ExtPatterns.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvanta::app {

namespace {

// Converts with an explicit length, so the view need not end in a null character.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

constexpr int kGlyphSize = 16;

}  // namespace

CategoriesEditor::CategoriesEditor(Prefs& prefs, QWidget* parent)
    : QWidget(parent),
      prefs_(prefs),
      rowList_(new QVBoxLayout),
      add_(new QPushButton(qs(core::tr("Add category")))),
      reset_(new QPushButton(qs(core::tr("Reset")))),
      explanation_(new ToneLabel(TextTone::secondary)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSpacing);
    rowList_->setContentsMargins(0, 0, 0, 0);
    rowList_->setSpacing(kSpacing);
    column->addLayout(rowList_);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    for (QPushButton* button : {add_, reset_}) {
        button->setFont(Fonts::system(SettingsSection::kCaptionSize));
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    explanation_->setFont(Fonts::system(SettingsSection::kCaptionSize));
    explanation_->setTextFormat(Qt::PlainText);
    explanation_->setWordWrap(true);
    explanation_->setText(qs(core::tr("The categories appear above the results. File types as *.extension, separated "
                                      "by semicolons, e.g. *.ra;*.opus;*.mod;*.xm.")));
    column->addWidget(explanation_);

    connect(add_, &QPushButton::clicked, this, [this] { addCategory(); });
    connect(reset_, &QPushButton::clicked, this, [this] { prefs_.resetCategories(); });
    // The direct call builds the rows now; later refreshes come through refresh_ after the
    // preferences announce a change.
    refresh_.follow(prefs_.objectWillChange());
    refresh();
}

CategoriesEditor::~CategoriesEditor() = default;

// Every category with a matching id gets the change. An id no longer in the list, such as one held
// by a row left from an older list, changes nothing and writes nothing.
void CategoriesEditor::edit(const std::string& id, const std::function<void(Category&)>& change) {
    std::vector<Category> categories = prefs_.categories();
    bool found = false;
    for (Category& category : categories)
        if (category.id == id) {
            change(category);
            found = true;
        }
    // Writes only on a real difference: choosing the symbol a category already has, for example,
    // leaves the stored list and its observers untouched.
    if (found && categories != prefs_.categories()) prefs_.setCategories(std::move(categories));
}

void CategoriesEditor::addCategory() {
    std::vector<Category> categories = prefs_.categories();
    // A fresh UUID as the id makes the id list differ, so refresh adds a row for it.
    categories.push_back({QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(), "", "tag", ""});
    prefs_.setCategories(std::move(categories));
}

void CategoriesEditor::deleteCategory(const std::string& id) {
    std::vector<Category> categories = prefs_.categories();
    std::erase_if(categories, [&](const Category& category) { return category.id == id; });
    prefs_.setCategories(std::move(categories));
}

void CategoriesEditor::refresh() {
    const auto& categories = prefs_.categories();
    // The four-iterator std::equal is false when the lengths differ, so five rows against six
    // categories count as changed ids, just as a reordering does.
    const bool sameIds = std::equal(categories.begin(), categories.end(), rows_.begin(), rows_.end(),
                                    [](const Category& category, const Row* row) { return category.id == row->id(); });
    if (!sameIds) {
        for (Row* row : rows_) {
            // Hidden now so the old row vanishes at once; deleteLater leaves the deletion to the
            // event loop, outside a call that may have started from the row's own controls.
            row->hide();
            row->deleteLater();
        }
        rows_.clear();
        for (const Category& category : categories) {
            auto* row = new Row(*this, category, this);
            rowList_->addWidget(row);
            rows_.push_back(row);
        }
    }
    // After the branch, rows_ matches categories in length and order, so each index is in range.
    for (std::size_t i = 0; i < categories.size(); ++i) rows_[i]->sync(categories[i]);
}

CategoriesEditor::Row::Row(CategoriesEditor& editor, const Category& category, QWidget* parent)
    : QWidget(parent),
      id_(category.id),
      symbol_(new QComboBox(this)),
      name_(new QLineEdit(this)),
      patterns_(new QLineEdit(this)),
      delete_(new GlyphButton("minus.circle", this)),
      error_(new ToneLabel(TextTone::red, {}, this)) {
    setFont(Fonts::system(SettingsSection::kLabelSize));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kRowSpacing);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    // Entries have no text, only the glyph name as data; tintSymbols adds the visible icons, and
    // sync and the activated handler find entries by that data.
    for (std::string_view symbol : kSymbols) symbol_->addItem(QString(), qs(symbol));
    tintSymbols();
    symbol_->setIconSize({kGlyphSize, kGlyphSize});
    symbol_->setFixedWidth(kPickerWidth);
    name_->setFixedWidth(kNameWidth);
    // A fixed example, the same in every language.
    patterns_->setPlaceholderText(QStringLiteral("*.mp3;*.flac;*.wav"));
    line->addWidget(symbol_, 0, Qt::AlignVCenter);
    line->addWidget(name_, 0, Qt::AlignVCenter);
    line->addWidget(patterns_, 1, Qt::AlignVCenter);
    line->addWidget(delete_, 0, Qt::AlignVCenter);
    column->addLayout(line);
    error_->setFont(Fonts::system(SettingsSection::kCaptionSize));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setContentsMargins(kErrorIndent, 0, 0, 0);
    column->addWidget(error_);

    // The handlers capture the id rather than an index, so an edit finds its category even after a
    // reorder.
    const std::string id = id_;
    // activated fires only when the user picks an entry, not when sync calls setCurrentIndex, so
    // showing a value does not write it back.
    connect(symbol_, &QComboBox::activated, this, [&editor, id, this](int index) {
        const std::string symbol = symbol_->itemData(index).toString().toStdString();
        editor.edit(id, [&](Category& category) { category.symbol = symbol; });
    });
    // textEdited, unlike textChanged, is not emitted by setText, so sync's writes do not loop back
    // into edit; the name is stored exactly as typed, empty included.
    connect(name_, &QLineEdit::textEdited, this, [&editor, id](const QString& text) {
        editor.edit(id, [&](Category& category) { category.name = text.toStdString(); });
    });
    connect(patterns_, &QLineEdit::textEdited, this, [&editor, id](const QString& text) {
        editor.edit(id, [&](Category& category) { category.patterns = text.toStdString(); });
    });
    connect(delete_, &QAbstractButton::clicked, this, [&editor, id] { editor.deleteCategory(id); });
    sync(category);
}

void CategoriesEditor::Row::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The icons are pixmaps in one fixed colour, so a new palette needs them drawn again.
    if (event->type() == QEvent::PaletteChange) tintSymbols();
}

void CategoriesEditor::Row::tintSymbols() {
    const QColor tint = palette().color(QPalette::WindowText);
    for (int i = 0; i < symbol_->count(); ++i)
        symbol_->setItemIcon(i, QIcon(Glyph::pixmap(symbol_->itemData(i).toString().toStdString(), kGlyphSize, tint,
                                                    devicePixelRatioF())));
}

void CategoriesEditor::Row::sync(const Category& category) {
    // A symbol outside the ten shows no entry, and the stored one stays until the user picks one.
    symbol_->setCurrentIndex(symbol_->findData(qs(category.symbol)));
    // Comparing first matters: setText would move the cursor to the end, so a field whose own
    // keystroke produced the stored value is left alone.
    if (name_->text().toStdString() != category.name) name_->setText(qs(category.name));
    name_->setPlaceholderText(qs(category.displayName()));
    if (patterns_->text().toStdString() != category.patterns) {
        patterns_->setText(qs(category.patterns));
        // Written from elsewhere: show the start of the list, not its end.
        patterns_->setCursorPosition(0);
    }
    // The red line follows the stored patterns, so it updates once an edit has gone through Prefs
    // and come back by refresh.
    const auto line = rejectedPatternsLine(core::ExtPatterns::parse(category.patterns).rejected, PatternField::category);
    error_->setText(qs(line.value_or("")));
    error_->setVisible(line.has_value());
}

}  // namespace quorvanta::app
