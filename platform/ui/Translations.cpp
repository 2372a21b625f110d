#include "platform/ui/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace kavo::ui {

bool LoadJapaneseTranslations() {
    auto* app = QCoreApplication::instance();
    if (app == nullptr) {
        return false;
    }
    // Loaded once per process; the translator lives as long as the application.
    static QTranslator* translator = nullptr;
    if (translator != nullptr) {
        return true;
    }
    auto* loaded = new QTranslator(app);
    // "qt" is the catalogue that pulls in the module catalogues (qtbase, qtdeclarative, ...).
    if (!loaded->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qt"),
                      QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete loaded;
        return false;
    }
    QCoreApplication::installTranslator(loaded);
    translator = loaded;
    return true;
}

}  // namespace kavo::ui
