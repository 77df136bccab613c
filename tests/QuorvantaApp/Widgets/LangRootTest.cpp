/*
 * Tests LangRoot, a widget that holds content made by a factory and rebuilds that content when the
 * language choice changes. A harness pairs a core::Lang with in-memory settings, its own
 * notification centre and a Qt main queue. Setting a choice only posts the change, so each test
 * runs the posted events before it checks the rebuilt content. The tests check several behaviours:
 * one rebuild per turn, for the last choice, and only when the language really differs; the old
 * tree outlives the signal that caused the rebuild; its popups close; state kept outside the tree
 * survives; and the default QLocale follows the resolved language.
 */
#include "QuorvantaApp/Widgets/LangRoot.h"

#include "QuorvantaApp/ResultsTable/FileType.h"
#include "QuorvantaApp/Widgets/InterfaceLocale.h"
#include "QuorvantaApp/shell/QtMainQueue.h"
#include "platform/settings/Settings.h"
#include "tests/support/qt/PostedEvents.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quorvanta::app {
namespace {

using quorvanta::test::runPostedEvents;

// A language object over its own settings and notification centre, reading the build's
// translations, with the main queue on the Qt event loop.
struct LangRootHarness {
    platform::MemorySettings settings;
    platform::NotificationCenter notifications;
    QtMainQueue mainQueue;
    // Held by pointer so it can be made in the constructor body, after the starting choice has
    // been written to settings.
    std::unique_ptr<core::Lang> lang;

    // The choice is stored under Lang::defaultsKey before the Lang exists, so the Lang starts in
    // that language with no posted events to run. The environment supplies the locale variables
    // that the "system" cases resolve from.
    explicit LangRootHarness(const std::string& choice = "en", core::LanguageEnvironment environment = {}) {
        settings.setText(core::Lang::defaultsKey, choice);
        lang = std::make_unique<core::Lang>(
            core::Lang::Setup{settings, notifications, core::Lang::defaultFolder(), std::move(environment)});
    }

    // The setup refers to the harness's members, so the harness must outlive every LangRoot built
    // from it.
    LangRoot::Setup setup() { return {*lang, notifications, mainQueue}; }
};

// A factory that counts its runs and builds a label with one translated text.
struct CountingFactory {
    core::Lang& lang;
    int runs = 0;

    LangRoot::Factory factory() {
        // Captures this, so the CountingFactory must outlive the root. Each run reads the
        // translation at that moment, which is how a rebuilt label shows the new language.
        return [this] {
            ++runs;
            return std::make_unique<QLabel>(QString::fromStdString(lang.tr("Folders")));
        };
    }
};

// Assumes the content is the QLabel that CountingFactory builds; the cast is unchecked.
QString textOf(const LangRoot& root) { return static_cast<QLabel*>(root.content())->text(); }

TEST(LangRoot, BuildsOnceAndAgainInTheNewLanguage) {
    LangRootHarness harness;
    CountingFactory content{*harness.lang};
    LangRoot root(harness.setup(), content.factory());
    EXPECT_EQ(content.runs, 1);
    EXPECT_EQ(textOf(root), QStringLiteral("Folders"));
    EXPECT_EQ(root.content()->locale(), QLocale(QStringLiteral("en")));
    // A QPointer goes null once the widget is deleted, which lets the test see whether the first
    // tree was freed.
    const QPointer<QWidget> old = root.content();

    // setChoice only posts the change: until the posted events run, the root still holds the first
    // build.
    harness.lang->setChoice("de");
    EXPECT_EQ(content.runs, 1) << "rebuilt before the language was resolved and announced";
    runPostedEvents();
    EXPECT_EQ(content.runs, 2);
    EXPECT_EQ(textOf(root), QStringLiteral("Ordner"));
    EXPECT_EQ(root.content()->locale(), QLocale(QStringLiteral("de")));
    EXPECT_EQ(root.content()->parentWidget(), &root);
    EXPECT_TRUE(old.isNull()) << "the old tree is deleted";
}

TEST(LangRoot, RebuildsOnceForTheLastOfSeveralChangesAndNotForTheSameChoice) {
    // Each case starts in English with the build made at construction, so a runs value of 2 means
    // exactly one rebuild. For example, {"de","ja","fr","de"} ends on German, which differs from
    // English: one rebuild, showing "Ordner".
    const struct {
        std::vector<std::string> choices;
        int runs;
        const char* text;
    } cases[] = {
        {{"en"}, 1, "Folders"},         // the same choice
        {{"de", "fr"}, 2, "Dossiers"},  // two changes in one turn: one rebuild, for the last
        {{"de", "en"}, 1, "Folders"},   // and back: the content is already in that language
        {{"de", "ja", "fr", "de"}, 2, "Ordner"},
    };
    for (const auto& c : cases) {
        LangRootHarness harness;
        CountingFactory content{*harness.lang};
        LangRoot root(harness.setup(), content.factory());
        // All choices are set in the same turn, before any posted event runs, so only the last one
        // reaches the root.
        for (const auto& choice : c.choices) harness.lang->setChoice(choice);
        runPostedEvents();
        EXPECT_EQ(content.runs, c.runs) << c.text;
        EXPECT_EQ(textOf(root), QString::fromUtf8(c.text));
    }
}

TEST(LangRoot, AWidgetThatChangesTheLanguageOutlivesItsOwnSignal) {
    LangRootHarness harness;
    // The settings window's language picker, inside the root it makes rebuild.
    QPointer<QComboBox> picker;
    std::vector<QString> seenInHandler;
    LangRoot root(harness.setup(), [&] {
        auto box = std::make_unique<QComboBox>();
        box->addItems({QStringLiteral("en"), QStringLiteral("de")});
        // The handler sets the language from inside the picker's own signal. If the rebuild
        // deleted the picker at once, reading self afterwards would touch a freed widget.
        QObject::connect(box.get(), &QComboBox::currentTextChanged, [&, self = box.get()](const QString& code) {
            harness.lang->setChoice(code.toStdString());
            // Still running inside the picker's signal: the picker must be alive.
            seenInHandler.push_back(self->currentText());
        });
        picker = box.get();
        return box;
    });
    root.show();
    const QPointer<QComboBox> first = picker;
    // Index 1 holds "de". currentTextChanged fires synchronously, so the handler and its setChoice
    // finish before setCurrentIndex returns.
    first->setCurrentIndex(1);
    ASSERT_EQ(seenInHandler, std::vector<QString>{QStringLiteral("de")});
    EXPECT_FALSE(first.isNull()) << "deleted while its signal ran";
    // Only when the posted events run is the first picker deleted and a new one built by the
    // factory.
    runPostedEvents();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(harness.lang->choice(), "de");
    EXPECT_NE(picker, first) << "a new picker was built";
}

TEST(LangRoot, OpenPopupOfTheOldContentCloses) {
    LangRootHarness harness;
    QPointer<QWidget> popup;
    LangRoot root(harness.setup(), [&] {
        auto content = std::make_unique<QWidget>();
        auto* button = new QLabel(QStringLiteral("history"), content.get());
        popup = new QWidget(button, Qt::Popup);  // a window of its own, parented inside the tree
        popup->resize(100, 80);
        return content;
    });
    root.show();
    popup->show();
    ASSERT_TRUE(popup->isVisible());
    const QPointer<QWidget> open = popup;

    harness.lang->setChoice("de");
    QCoreApplication::sendPostedEvents();  // the rebuild, not yet the deletion
    ASSERT_FALSE(open.isNull());
    // Hidden by the rebuild itself, so the old popup does not stay on screen during the wait for
    // its deferred deletion.
    EXPECT_FALSE(open->isVisible()) << "closed at the rebuild";
    runPostedEvents();
    EXPECT_TRUE(open.isNull()) << "deleted with its tree";
    // popup now points at the popup of the new tree, because the factory ran again and reassigned
    // it.
    EXPECT_FALSE(popup->isVisible()) << "the new tree's popup stays closed until opened";
}

TEST(LangRoot, ModelStateShownByTheContentSurvivesTheRebuild) {
    LangRootHarness harness;
    struct {
        QString query;
    } model;  // lives outside the widget tree, as the application model does
    LangRoot root(harness.setup(), [&] {
        // The new field starts from model.query, which is how typed text reappears after a
        // rebuild.
        auto field = std::make_unique<QLineEdit>(model.query);
        field->setPlaceholderText(QString::fromStdString(harness.lang->tr("Folders")));
        QObject::connect(field.get(), &QLineEdit::textChanged, [&](const QString& text) { model.query = text; });
        return field;
    });
    auto* field = static_cast<QLineEdit*>(root.content());
    // setText emits textChanged, which copies "remix" into model.query before the rebuild.
    field->setText(QStringLiteral("remix"));

    harness.lang->setChoice("fr");
    runPostedEvents();
    auto* rebuilt = static_cast<QLineEdit*>(root.content());
    EXPECT_EQ(rebuilt->text(), QStringLiteral("remix"));
    EXPECT_EQ(rebuilt->placeholderText(), QStringLiteral("Dossiers"));
}

TEST(LangRoot, DefaultLocaleFollowsBeforeAnyRootRebuilds) {
    // A default-constructed QLocale captures the process default, so the test can restore it and
    // leave later tests unaffected.
    const QLocale before;
    LangRootHarness harness("de");
    // The returned connection keeps the default QLocale in step with the language for as long as
    // it is held. Because the harness starts in German, the default is German right away.
    const platform::Connection following =
        followInterfaceLocale(*harness.lang, harness.notifications, harness.mainQueue);
    EXPECT_EQ(QLocale().language(), QLocale::German) << "at start";

    // The factory sees the new default, and so do the results table's kind descriptions.
    std::vector<QLocale::Language> seenByFactory;
    std::vector<std::string> kinds;
    LangRoot root(harness.setup(), [&] {
        seenByFactory.push_back(QLocale().language());
        kinds.push_back(fileTypeOf("pdf").description.value_or("(none)"));
        return std::make_unique<QWidget>();
    });
    harness.lang->setChoice("pt-BR");
    runPostedEvents();
    // The first entry comes from the build at construction, the second from the rebuild. By the
    // time the factory ran again, the default locale was already Portuguese.
    EXPECT_EQ(seenByFactory, (std::vector<QLocale::Language>{QLocale::German, QLocale::Portuguese}));
    EXPECT_EQ(kinds, (std::vector<std::string>{"PDF-Dokument", "Documento PDF"}));
    EXPECT_EQ(QLocale().territory(), QLocale::Brazil);
    QLocale::setDefault(before);
}

TEST(LangRoot, LocaleOfTheResolvedLanguage) {
    // The two "system" rows resolve from the environment, one through lcAll and one through lang.
    // The last row has German in lang yet expects Japanese: an explicit choice is not overridden
    // by the environment.
    const struct {
        const char* choice;
        core::LanguageEnvironment environment;
        QLocale::Language language;
        QLocale::Territory territory;
    } cases[] = {
        {"de", {}, QLocale::German, QLocale::Germany},
        {"pt-BR", {}, QLocale::Portuguese, QLocale::Brazil},
        {"system", {.lcAll = "de_AT.UTF-8"}, QLocale::German, QLocale::Austria},
        {"system", {.lang = "fr_CA.UTF-8"}, QLocale::French, QLocale::Canada},
        {"ja", {.lang = "de_DE.UTF-8"}, QLocale::Japanese, QLocale::Japan},
    };
    for (const auto& c : cases) {
        LangRootHarness harness(c.choice, c.environment);
        // Read right after construction; no posted events are needed because the harness starts
        // the Lang in the chosen language.
        const QLocale locale = interfaceLocale(*harness.lang);
        EXPECT_EQ(locale.language(), c.language) << c.choice;
        EXPECT_EQ(locale.territory(), c.territory) << c.choice;
    }
}

}  // namespace
}  // namespace quorvanta::app
