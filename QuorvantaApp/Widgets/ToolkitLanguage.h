// Qt's own texts in the interface language. The labels and buttons of Qt's file dialogs ("Look
// in:", "Cancel"), the key names it writes in menus ("Entf" for Delete in German) and its other
// built-in texts come from Qt's translation catalogues, which Qt never loads by itself; Debian
// ships them in qt6-translations-l10n, in QLibraryInfo's translations folder. A ToolkitLanguage
// installs the "qtbase" catalogue of the resolved language beside our own translations, and keeps
// QLocale's default at the interface locale (followInterfaceLocale), now and after each change of
// language.
//
// Qt speaks the language our own texts are shown in: a language without a translation file of
// ours (English, a code we do not ship, a missing lang/ folder) gets no catalogue, so a window
// never mixes Qt's German with our English. "pt-BR" loads qtbase_pt_BR.qm, else qtbase_pt.qm.
// Without the catalogue (the package is not installed) Qt's texts stay English.
//
// Made once, before any LangRoot: observers run in the order they began, so the catalogue is in
// place before any root rebuilds its content. When it goes, the catalogue is removed and QLocale's
// default is what it was before.
//
// Threads: main thread. The language object, the notification centre and the main queue must
// outlive it; a QCoreApplication must exist.
#pragma once

#include "QuorvantaCore/lang/Lang.h"
#include "platform/dispatch/Executor.h"
#include "platform/notify/Connection.h"
#include "platform/notify/NotificationCenter.h"

#include <QLocale>
#include <QString>

#include <memory>

class QTranslator;

namespace quorvanta::app {

class ToolkitLanguage {
public:
    struct Setup {
        core::Lang& lang;
        platform::NotificationCenter& notifications;
        platform::Executor& mainQueue;
        // Where Qt's catalogues are; empty: translationsFolder().
        QString folder = {};
    };

    explicit ToolkitLanguage(Setup setup);
    ~ToolkitLanguage();
    ToolkitLanguage(const ToolkitLanguage&) = delete;
    ToolkitLanguage& operator=(const ToolkitLanguage&) = delete;

    // Qt's own translations folder (QLibraryInfo::TranslationsPath).
    static QString translationsFolder();

    // The catalogue installed now; empty when none is.
    QString catalogue() const;

private:
    void apply();

    core::Lang& lang_;
    const QString folder_;
    const QLocale localeBefore_;
    std::unique_ptr<QTranslator> translator_;
    platform::Connection locale_;
    platform::Connection changes_;
};

}  // namespace quorvanta::app
