/*
 * Tests ToolkitLanguage, which loads Qt's own translation catalogue for the chosen language so
 * that texts Qt writes itself follow that language. ToolkitTexts reads three such texts from
 * freshly made widgets. Each test sets the shared Lang through LanguageScope, runs the posted
 * events, and compares the texts. The tests skip when the German catalogue is not in
 * translationsFolder, except the one that deliberately points the toolkit at an empty folder.
 */
#include "QuorvantaApp/Widgets/ToolkitLanguage.h"

#include "QuorvantaApp/shell/QtMainQueue.h"
#include "tests/support/LanguageScope.h"
#include "tests/support/TempDir.h"
#include "tests/support/qt/PostedEvents.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>

namespace quorvanta::app {
namespace {

using quorvanta::test::runPostedEvents;

// What Qt writes itself, read the way its widgets read it when they are made.
struct ToolkitTexts {
    std::string deleteKey;  // the key name in a menu's shortcut column
    std::string cancel;     // a standard button
    std::string lookIn;     // the folder dialog's label above its path box

    // Makes a new button box and a new dialog on every call, because widgets take their texts when
    // they are created. DontUseNativeDialog makes the dialog Qt's own widget tree, which is then
    // searched by object name. A missing label gives "(no label)" instead of a null dereference.
    static ToolkitTexts now() {
        QDialogButtonBox buttons(QDialogButtonBox::Cancel);
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        const auto* lookIn = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
        return {QKeySequence(Qt::Key_Delete).toString(QKeySequence::NativeText).toStdString(),
                buttons.button(QDialogButtonBox::Cancel)->text().toStdString(),
                lookIn ? lookIn->text().toStdString() : "(no label)"};
    }
};

// The presence of qtbase_de.qm is taken as the sign that Qt's catalogues are installed.
bool qtCataloguesInstalled() {
    return QFileInfo::exists(ToolkitLanguage::translationsFolder() + QStringLiteral("/qtbase_de.qm"));
}

constexpr const char* kNoCatalogues =
    "Qt's translations are not installed (Debian package qt6-translations-l10n; run scripts/install-deps)";

TEST(ToolkitLanguage, QtsOwnTextsFollowEachChangeOfLanguage) {
    if (!qtCataloguesInstalled()) GTEST_SKIP() << kNoCatalogues;
    const quorvanta::test::LanguageScope language("en");
    QtMainQueue mainQueue;
    // Built once; it follows every later setChoice through the standard notification centre and
    // mainQueue.
    const ToolkitLanguage toolkit({core::Lang::shared(), platform::NotificationCenter::standard(), mainQueue});
    // The rows run in order on the same toolkit. The last row returns to German after English to
    // show that a catalogue is loaded again after none. An empty catalogue name matches an empty
    // catalogue(), whose fileName is also empty.
    const struct {
        const char* choice;
        const char* catalogue;  // the file's name; empty: none installed
        ToolkitTexts texts;
    } cases[] = {
        {"de", "qtbase_de.qm", {"Entf", "Abbrechen", "Suchen in:"}},
        {"fr", "qtbase_fr.qm", {"Suppr", "Annuler", "Voir dans :"}},
        {"pt-BR", "qtbase_pt_BR.qm", {"Del", "Cancelar", "Procurar em:"}},
        {"ja", "qtbase_ja.qm", {"Del", "キャンセル", "アドレス:"}},
        // Qt has a catalogue for Russian, we have none: Qt stays with our English.
        {"ru", "", {"Del", "Cancel", "Look in:"}},
        {"en", "", {"Del", "Cancel", "Look in:"}},
        {"de", "qtbase_de.qm", {"Entf", "Abbrechen", "Suchen in:"}},
    };
    for (const auto& c : cases) {
        core::Lang::shared().setChoice(c.choice);
        // The change reaches the toolkit only through posted events, so the texts are read after
        // these run.
        runPostedEvents();
        EXPECT_EQ(QFileInfo(toolkit.catalogue()).fileName().toStdString(), c.catalogue) << c.choice;
        const auto texts = ToolkitTexts::now();
        EXPECT_EQ(texts.deleteKey, c.texts.deleteKey) << c.choice;
        EXPECT_EQ(texts.cancel, c.texts.cancel) << c.choice;
        EXPECT_EQ(texts.lookIn, c.texts.lookIn) << c.choice;
    }
}

TEST(ToolkitLanguage, TheLanguageAtStartAndNothingLeftBehindWhenItGoes) {
    if (!qtCataloguesInstalled()) GTEST_SKIP() << kNoCatalogues;
    const quorvanta::test::LanguageScope language("de");
    const QLocale before;
    QtMainQueue mainQueue;
    {
        // Built inside a block so that its destruction can be checked. Afterwards, Qt's texts and
        // the default QLocale must be back to what they were before.
        const ToolkitLanguage toolkit({core::Lang::shared(), platform::NotificationCenter::standard(), mainQueue});
        EXPECT_EQ(ToolkitTexts::now().cancel, "Abbrechen");
        EXPECT_EQ(QLocale().language(), QLocale::German);
    }
    EXPECT_EQ(ToolkitTexts::now().cancel, "Cancel");
    EXPECT_EQ(QLocale(), before);
}

TEST(ToolkitLanguage, WithoutQtsCataloguesItsTextsStayEnglish) {
    const quorvanta::test::LanguageScope language("de");
    const quorvanta::test::TempDir empty;
    QtMainQueue mainQueue;
    // The fifth member names the folder the catalogues are read from. An empty folder holds none,
    // so German is chosen and Qt still stays English.
    const ToolkitLanguage toolkit({core::Lang::shared(), platform::NotificationCenter::standard(), mainQueue,
                                   QString::fromStdString(empty.path().string())});
    EXPECT_TRUE(toolkit.catalogue().isEmpty());
    EXPECT_EQ(ToolkitTexts::now().cancel, "Cancel");
}

}  // namespace
}  // namespace quorvanta::app
