/*
 * Builds the settings window's scrolling form: one vertical column inside the widget the area
 * scrolls, with each section inserted at its fixed slot. The General section is built here; the
 * other sections are made by their own classes and only placed here. The General controls show
 * values read from the store through the StoredDefault members, from the model and from the
 * hot-key state. refresh() copies those values into the pickers and the switch, and it runs on the
 * model's change signal and on any change of the appearance or kind-style key. User picks write
 * back, and the hot key changes only through setHotkey followed by showHotkey.
 */
#include "QuorvantaApp/Settings/SettingsView.h"

#include "QuorvantaApp/HotKey/HotKey.h"
#include "QuorvantaApp/HotKeyRecorder/HotKeyRecorder.h"
#include "QuorvantaApp/Settings/CategoriesEditor.h"
#include "QuorvantaApp/Settings/ContentSection.h"
#include "QuorvantaApp/Settings/DrivesSection.h"
#include "QuorvantaApp/Settings/ExcludedSection.h"
#include "QuorvantaApp/Settings/SettingsForm.h"
#include "QuorvantaApp/Settings/SettingsToggle.h"
#include "QuorvantaApp/Settings/TrashSection.h"
#include "QuorvantaApp/Settings/UpdatesSection.h"
#include "QuorvantaApp/Theme/AppearanceSetting.h"
#include "QuorvantaApp/Widgets/Fonts.h"
#include "QuorvantaApp/Widgets/QtText.h"
#include "QuorvantaApp/Widgets/ToneLabel.h"
#include "QuorvantaApp/model/app/AppModel.h"
#include "QuorvantaApp/model/columns/KindStyle.h"
#include "QuorvantaApp/shell/DialogPresenter.h"
#include "QuorvantaApp/shell/Updates.h"
#include "QuorvantaCore/lang/Lang.h"
#include "QuorvantaCore/lang/Tr.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace quorvanta::app {

namespace {

using core::trNoop;

// One picker entry: `tag` goes in as the item's data and is what tagAt reads back, and `title` is
// translated when the picker is built.
struct Choice {
    std::string_view tag;  // the stored value
    std::string_view title;
};

// The array order is the picker's order, and appearanceTag reads any tag other than "light" or
// "dark" as "system".
constexpr std::array kAppearances{Choice{"system", trNoop("System")}, Choice{"light", trNoop("Light")},
                                  Choice{"dark", trNoop("Dark")}};
// refresh selects exactly "description" or "badge", so these tags must stay as they are.
constexpr std::array kKindStyles{Choice{"description", trNoop("Description (MP3 audio)")},
                                 Choice{"badge", trNoop("Badge (MP3)")}};

// Adds one item per choice in array order, with the translated title as its text and the tag as
// its data; the box has no parent until a section row takes it.
template <std::size_t N>
QComboBox* picker(const std::array<Choice, N>& choices) {
    auto* box = new QComboBox;
    box->setFont(Fonts::system(SettingsSection::kLabelSize));
    for (const Choice& choice : choices) box->addItem(qs(core::tr(choice.title)), qs(std::string(choice.tag)));
    return box;
}

// Shows the entry tagged `tag`, which is not the user's pick (that is `activated`); none when no entry has it.
void select(QComboBox& box, std::string_view tag) { box.setCurrentIndex(box.findData(qs(std::string(tag)))); }

// An index with no item gives an invalid QVariant and so an empty string.
std::string tagAt(const QComboBox& box, int index) { return box.itemData(index).toString().toStdString(); }

// Maps an absent or unknown value to an entry the picker has: a stored "sepia" or the fallback
// both read as "system".
std::string appearanceTag(const std::string& stored) {
    return stored == "light" || stored == "dark" ? stored : "system";
}

}  // namespace

// The StoredDefault members call model_.defaults(); model_ is declared first, so it is already
// bound when they are initialised.
SettingsView::SettingsView(Setup setup, QWidget* parent)
    : QScrollArea(parent),
      model_(setup.model),
      onHotkey_(std::move(setup.onHotkey)),
      releaseHotKey_(setup.releaseHotKey ? std::move(setup.releaseHotKey) : std::function<void()>(&HotKey::unregister)),
      appearanceSetting_(setup.appearance),
      appearance_(model_.defaults(), AppearanceSetting::defaultsKey, "system"),
      kindStyle_(model_.defaults(), kindStyleKey, "badge"),
      keepOffline_(model_.defaults(), AppModel::kKeepOfflineKey, true),
      confirmTrash_(model_.defaults(), "confirmTrash", true),
      hotkey_{HotKeyCombo::load(model_.defaults()), {}} {
    setFrameShape(QFrame::NoFrame);
    // The area itself takes the focus when the window opens, before the recorder in the focus
    // chain: a recorder with the focus records, and would release the hot key on every opening.
    setFocusPolicy(Qt::StrongFocus);
    // A resizable widget keeps the form as wide as the viewport, and with the horizontal bar off,
    // long rows wrap instead of scrolling sideways.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* form = new QWidget;
    // The form paints the window colour itself instead of showing the scroll area's background.
    form->setAutoFillBackground(true);
    form->setBackgroundRole(QPalette::Window);
    column_ = new QVBoxLayout(form);
    column_->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column_->setSpacing(kSectionSpacing);
    // The stretch stays last, because placeSection inserts only at indices counted from filled
    // slots; it takes up the height the sections leave.
    column_->addStretch(1);
    setWidget(form);

    // Qt dialogs are made only when the setup gives none, and ownDialogs_ keeps them for the
    // view's lifetime.
    if (!setup.dialogs) ownDialogs_ = std::make_unique<QtDialogs>();
    DialogPresenter& dialogs = setup.dialogs ? *setup.dialogs : *ownDialogs_;
    placeSection(Section::general, buildGeneral());
    placeSection(Section::drivesAndFolders, new DrivesSection(model_, dialogs));
    placeSection(Section::contentSearch, new ContentSection(model_, dialogs));
    placeSection(Section::deleteAndRename, new TrashSection(model_.defaults(), model_.mainQueue()));
    // Release hands the widget to the layout, which parents it to the form.
    if (setup.localApi) placeSection(Section::localApi, setup.localApi().release());
    auto* categories = new SettingsSection(qs(core::tr("Categories above the results")));
    categories->addRow(new CategoriesEditor(model_.prefs()));
    placeSection(Section::categories, categories);
    placeSection(Section::excludedFolders, new ExcludedSection(model_.defaults(), dialogs));
    placeSection(Section::updates,
                 new UpdatesSection(setup.updates ? *setup.updates : Updates::shared(), setup.version));

    // The model's change signal covers showJunk, so the hidden-files switch follows a change made
    // elsewhere.
    refresh_.follow(model_.objectWillChange);
    // Each returned Connection is kept in storeLinks_; a key stops being followed when its token
    // goes.
    for (const auto* stored : {&appearance_, &kindStyle_})
        storeLinks_.push_back(stored->follow(model_.mainQueue(), [this] { refresh_.request(); }));
    // Fills the controls once at construction; later updates come only through setHotkey and
    // refresh_.
    showHotkey();
    refresh();
}

SettingsView::~SettingsView() = default;

// A screen with 800 pixels available gives min(860, 800 − 64) = 736; without a screen the height
// stays 860.
QSize SettingsView::sizeHint() const {
    int height = kHeight;
    if (const QScreen* on = screen()) height = std::min(height, on->availableGeometry().height() - kFrameAllowance);
    return {kWidth, height};
}

// Counts the filled slots before `which` to get the insert index. Placing general, then updates,
// gives updates index 1; placing drives next also gives index 1, which moves updates to 2. The
// stretch therefore always stays after every section.
void SettingsView::placeSection(Section which, QWidget* content) {
    const auto slot = static_cast<std::size_t>(which);
    const auto filledBefore = std::count_if(sections_.begin(), sections_.begin() + static_cast<std::ptrdiff_t>(slot),
                                            [](const QWidget* w) { return w != nullptr; });
    column_->insertWidget(static_cast<int>(filledBefore), content);
    sections_[slot] = content;
}

QWidget* SettingsView::buildGeneral() {
    auto* general = new SettingsSection(qs(core::tr("General")));

    // The three callbacks are, in order: release the global key when recording starts, ask the
    // shell to register again when it ends, and store the picked combination.
    recorder_ = new HotKeyRecorder({[this] { releaseHotKey_(); },
                                    [this] {
                                        if (onHotkey_) onHotkey_();
                                    },
                                    [this](const HotKeyCombo& combo) { setHotkey(combo); }});
    reset_ = new QPushButton(qs(core::tr("Reset")));
    reset_->setFont(Fonts::system(SettingsSection::kLabelSize));
    // Clicking Reset goes through setHotkey, so the default combination is stored and shown like a
    // recorded one.
    connect(reset_, &QPushButton::clicked, this, [this] { setHotkey(HotKeyCombo::defaultCombo()); });
    auto* shortcut = new QWidget;
    auto* shortcutLine = new QHBoxLayout(shortcut);
    shortcutLine->setContentsMargins(0, 0, 0, 0);
    shortcutLine->addWidget(recorder_, 0, Qt::AlignVCenter);
    shortcutLine->addWidget(reset_, 0, Qt::AlignVCenter);
    general->addRow(qs(core::tr("Keyboard shortcut")), shortcut);

    // showHotkey hides this label while the message is empty.
    message_ = new ToneLabel(TextTone::red);
    message_->setFont(Fonts::system(SettingsSection::kCaptionSize));
    message_->setWordWrap(true);
    general->addRow(message_);

    language_ = new QComboBox;
    language_->setFont(Fonts::system(SettingsSection::kLabelSize));
    language_->addItem(qs(core::tr("System")), QStringLiteral("system"));
    for (const auto& supported : core::Lang::supported)
        language_->addItem(qs(std::string(supported.name)), qs(std::string(supported.code)));
    // A stored choice with no matching entry leaves the picker at index −1, which shows nothing
    // selected.
    select(*language_, core::Lang::shared().choice());
    // `activated` fires only on a user pick, so select() calls never write the choice back.
    connect(language_, &QComboBox::activated, this,
            [this](int index) { core::Lang::shared().setChoice(tagAt(*language_, index)); });
    general->addRow(qs(core::tr("Language")), language_);

    appearancePicker_ = picker(kAppearances);
    connect(appearancePicker_, &QComboBox::activated, this, [this](int index) {
        const std::string tag = tagAt(*appearancePicker_, index);
        // Compares against the normalised stored value. With the key absent, picking System
        // returns here, so the key stays absent and nothing is applied again.
        if (tag == appearanceTag(appearance_.get())) return;
        appearance_.set(tag);
        // Uses the appearance setting from the setup when one was given, and otherwise the static
        // shared apply.
        if (appearanceSetting_)
            appearanceSetting_->applyStored();
        else
            AppearanceSetting::apply();
    });
    general->addRow(qs(core::tr("Appearance")), appearancePicker_);

    kindPicker_ = picker(kKindStyles);
    // The write changes the key, so its store link asks refresh_ for a redraw, which selects the
    // picker from the stored value again.
    connect(kindPicker_, &QComboBox::activated, this,
            [this](int index) { kindStyle_.set(tagAt(*kindPicker_, index)); });
    general->addRow(qs(core::tr("“Kind” column")), kindPicker_);

    hiddenFiles_ = new SettingsToggle(qs(core::tr("Show hidden and system files (.*, ._*, .DS_Store, Thumbs.db …)")));
    hiddenFiles_->setFont(Fonts::system(SettingsSection::kLabelSize));
    // `clicked` comes only from the user, so refresh's setChecked does not call setShowJunk.
    connect(hiddenFiles_, &QCheckBox::clicked, this, [this](bool on) { model_.setShowJunk(on); });
    general->addRow(hiddenFiles_);
    return general;
}

// app::setHotkey receives hotkey_, the store and the registrar; showHotkey then redraws from
// whatever hotkey_ holds afterwards.
void SettingsView::setHotkey(const HotKeyCombo& combo) {
    app::setHotkey(combo, hotkey_, model_.defaults(), onHotkey_);
    showHotkey();
}

// Reset is enabled only while the combination differs from the default.
void SettingsView::showHotkey() {
    recorder_->setCombo(hotkey_.hotkey);
    reset_->setEnabled(hotkey_.hotkey != HotKeyCombo::defaultCombo());
    message_->setText(qs(hotkey_.message));
    message_->setVisible(!hotkey_.message.empty());
}

// The kind style is read through app::kindStyle, so any value other than description shows
// "badge".
void SettingsView::refresh() {
    select(*appearancePicker_, appearanceTag(appearance_.get()));
    select(*kindPicker_, app::kindStyle(model_.defaults()) == KindStyle::description ? "description" : "badge");
    hiddenFiles_->setChecked(model_.showJunk.get());
}

}  // namespace quorvanta::app
