#include "QuorvantaApp/Widgets/ToolkitLanguage.h"

#include "QuorvantaApp/Widgets/InterfaceLocale.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <utility>

namespace quorvanta::app {

ToolkitLanguage::ToolkitLanguage(Setup setup)
    : lang_(setup.lang), folder_(setup.folder.isEmpty() ? translationsFolder() : std::move(setup.folder)) {
    locale_ = followInterfaceLocale(lang_, setup.notifications, setup.mainQueue);
    apply();
    changes_ = setup.notifications.observe(core::Lang::didChange, setup.mainQueue, [this] { apply(); });
}

ToolkitLanguage::~ToolkitLanguage() {
    changes_ = {};
    locale_ = {};
    translator_.reset();  // a translator removes itself from the application when it goes
    QLocale::setDefault(localeBefore_);
}

QString ToolkitLanguage::translationsFolder() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

QString ToolkitLanguage::catalogue() const { return translator_ ? translator_->filePath() : QString(); }

void ToolkitLanguage::apply() {
    const auto language = lang_.language();
    std::unique_ptr<QTranslator> next;
    if (!language->strings.empty()) {
        next = std::make_unique<QTranslator>();
        // Tries each of the locale's interface languages, each also without its region:
        // qtbase_pt_BR.qm, then qtbase_pt.qm.
        if (!next->load(QLocale(QString::fromStdString(language->code)), QStringLiteral("qtbase"), QStringLiteral("_"),
                        folder_))
            next.reset();
    }
    if (next && translator_ && next->filePath() == translator_->filePath()) return;
    // The new catalogue goes in before the old one goes out, so no text is looked up in between
    // without one.
    if (next) QCoreApplication::installTranslator(next.get());
    translator_ = std::move(next);
}

}  // namespace quorvanta::app
