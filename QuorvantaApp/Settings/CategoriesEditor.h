// The editor of the result categories (the chips above the results), in the settings'
// "Categories above the results" section. It has no draft: every change (each keystroke in a
// field, a symbol picked, add, delete, Reset) goes at once through Prefs::setCategories, which
// stores the whole list under "categories", and the search window's chips follow.
//
// One row per category, in list order: the symbol picker (ten glyphs in the text colour, drawn
// again when the palette changes), the name field (its placeholder the category's displayName,
// so an unnamed default shows its translated name greyed), the patterns field (kept as typed) and
// the delete button; under the row, in red and only while the patterns hold entries that cannot
// be understood, "Not understood: " and those entries. Below the rows "Add category" (a new
// category with a random UUID, no name, the "tag" symbol, no patterns) and "Reset" (the five
// defaults), then the explanation.
//
// Rows are made again when the list's ids change; otherwise each row shows its category's values
// in place, so a field keeps its cursor while the user types.
//
// Threads: main thread. The preferences must outlive the editor.
#pragma once

#include "QuorvantaApp/Widgets/CoalescedRefresh.h"
#include "QuorvantaApp/model/prefs/Category.h"

#include <QWidget>

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace quorvanta::app {

class Prefs;
class ToneLabel;

class CategoriesEditor final : public QWidget {
public:
    class Row;

    static constexpr std::array<std::string_view, 10> kSymbols{
        "music.note", "film", "photo", "doc.text", "archivebox", "gamecontroller",
        "chevron.left.forwardslash.chevron.right", "textformat", "tag", "star"};
    static constexpr int kSpacing = 8;
    static constexpr int kRowSpacing = 3;
    static constexpr int kPickerWidth = 56;
    static constexpr int kNameWidth = 130;
    static constexpr int kErrorIndent = 62;

    explicit CategoriesEditor(Prefs& prefs, QWidget* parent = nullptr);
    ~CategoriesEditor() override;

    std::vector<Row*> rows() const { return rows_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* resetButton() const { return reset_; }
    ToneLabel* explanation() const { return explanation_; }

    // The edits the controls make: the category with `id` changed by `change`; add; delete.
    void edit(const std::string& id, const std::function<void(Category&)>& change);
    void addCategory();
    void deleteCategory(const std::string& id);

private:
    void refresh();

    Prefs& prefs_;
    QVBoxLayout* rowList_;
    std::vector<Row*> rows_;
    QPushButton* add_;
    QPushButton* reset_;
    ToneLabel* explanation_;
    CoalescedRefresh refresh_{this, [this] { refresh(); }};
};

class CategoriesEditor::Row final : public QWidget {
public:
    Row(CategoriesEditor& editor, const Category& category, QWidget* parent = nullptr);

    const std::string& id() const { return id_; }
    // Shows `category`'s values where they differ from what is shown.
    void sync(const Category& category);

    QComboBox* symbolPicker() const { return symbol_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* patternsField() const { return patterns_; }
    QAbstractButton* deleteButton() const { return delete_; }
    // The red line; visible only while there are entries it names.
    ToneLabel* errorLine() const { return error_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void tintSymbols();

    const std::string id_;
    QComboBox* symbol_;
    QLineEdit* name_;
    QLineEdit* patterns_;
    QAbstractButton* delete_;
    ToneLabel* error_;
};

}  // namespace quorvanta::app
