#include "QuorvantaApp/HotKeyRecorder/HotKeyCombo.h"

#include "QuorvantaApp/HotKeyRecorder/HotKeyKeys.h"
#include "QuorvantaApp/HotKeyRecorder/HotKeyModifiers.h"

#include <QKeySequence>
#include <QString>

#include <algorithm>
#include <array>
#include <optional>

namespace quorvanta::app {

namespace {

using namespace hotkey;

// Shortcuts of the desktop and of every application's standard menus: as a global hot key each
// would be taken from all applications.
constexpr std::array<HotKeyCombo::ReservedPair, 16> kReserved{{
    {49, kCommand},             // Ctrl+Space
    {49, kOption | kCommand},   // Ctrl+Alt+Space
    {48, kCommand},             // Ctrl+Tab
    {12, kCommand},             // Ctrl+Q
    {13, kCommand},             // Ctrl+W
    {4, kCommand},              // Ctrl+H
    {46, kCommand},             // Ctrl+M
    {43, kCommand},             // Ctrl+,
    {8, kCommand},              // Ctrl+C
    {9, kCommand},              // Ctrl+V
    {7, kCommand},              // Ctrl+X
    {0, kCommand},              // Ctrl+A
    {6, kCommand},              // Ctrl+Z
    {12, kControl | kCommand},  // Ctrl+Super+Q
    {50, kCommand},             // Ctrl+`
    {53, kOption | kCommand},   // Ctrl+Alt+Escape
}};

// Qt's name for a modifier with a key, or for a key alone, in the interface language as its menus
// write it ("Strg+A", "Leertaste" in German); none where Qt has no other name than its English one.
std::optional<QString> translatedName(QKeyCombination combination) {
    const QKeySequence sequence(combination);
    QString native = sequence.toString(QKeySequence::NativeText);
    if (native == sequence.toString(QKeySequence::PortableText)) return std::nullopt;
    return native;
}

// A key name that is a word ("Space", "Page Up", "F5"), not a symbol or a character.
bool wordName(std::string_view name) {
    return name.size() > 1 && std::ranges::all_of(name, [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ';
           });
}

// The key's name: its fixed name, else the character of the Qt key reported. Qt's key for a
// letter is the upper-case letter, and for a shifted symbol the symbol ("!" for Shift+1). Keys
// whose text would be a control character (Escape, Backspace, Delete, keypad Enter) have neither.
std::string keyName(const HotKeyKey& key, int qtKey) {
    if (!key.name.empty()) return std::string(key.name);
    if (qtKey > 0x20 && qtKey < 0x7f) return std::string(1, static_cast<char>(qtKey));
    return {};
}

}  // namespace

HotKeyCombo HotKeyCombo::defaultCombo() { return {49, kShift | kCommand, "Space"}; }

std::span<const HotKeyCombo::ReservedPair> HotKeyCombo::reserved() { return kReserved; }

std::optional<HotKeyCombo::Problem> HotKeyCombo::problem() const {
    if ((modifiers & kNonShiftModifiers) == 0) return Problem::needsModifier;
    const bool isReserved = std::ranges::any_of(
        kReserved, [this](const ReservedPair& pair) { return pair.keyCode == keyCode && pair.modifiers == modifiers; });
    if (isReserved) return Problem::reserved;
    return std::nullopt;
}

std::string HotKeyCombo::title() const {
    std::string text;
    for (const auto& modifier : kModifierKeys) {
        if (!(modifiers & modifier.carbon)) continue;
        text += modifier.label;
        text += '+';
    }
    return text + key;
}

std::string HotKeyCombo::shownTitle() const {
    // A modifier's name is Qt's for the modifier with a letter, less "+A".
    constexpr Qt::Key kProbe = Qt::Key_A;
    const QString probeTail = QStringLiteral("+") + QKeySequence(kProbe).toString(QKeySequence::NativeText);
    QString text;
    for (const auto& modifier : kModifierKeys) {
        if (!(modifiers & modifier.carbon)) continue;
        // Qt calls Super "Meta", which is not this desktop's word.
        std::optional<QString> name;
        if (modifier.qt != Qt::MetaModifier) name = translatedName(QKeyCombination(modifier.qt, kProbe));
        if (name && name->endsWith(probeTail)) {
            name->chop(probeTail.size());
            text += *name;
        } else {
            text += QString::fromUtf8(modifier.label.data(), static_cast<qsizetype>(modifier.label.size()));
        }
        text += QLatin1Char('+');
    }
    const auto* row = keyWithCode(keyCode);
    std::optional<QString> keyText;
    if (row && wordName(row->name) && key == row->name) keyText = translatedName(QKeyCombination(Qt::Key(row->qtKey)));
    text += keyText ? *keyText : QString::fromStdString(key);
    return text.toStdString();
}

std::optional<HotKeyCombo> HotKeyCombo::fromKeyPress(int qtKey, Qt::KeyboardModifiers qtModifiers) {
    const auto* row = keyWithQtKey(qtKey);
    if (!row) return std::nullopt;
    auto name = keyName(*row, qtKey);
    if (name.empty()) return std::nullopt;
    return HotKeyCombo{row->keyCode, carbonMaskFromQt(qtModifiers), std::move(name)};
}

}  // namespace quorvanta::app
