// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/StandardButtonLanguage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace {

// The translation now installed. It is a child of the application object, so it
// goes with it; the pointer then reads as null.
QPointer<QTranslator> installedTranslator;

// The first two characters of the file name as a lower-case language code, or
// empty when they are not two ASCII letters (so no file name can reach outside
// the translation folder).
QString languageCode(const std::string& languageFile)
{
    if (languageFile.size() < 2) {
        return {};
    }
    QString code;
    for (char c : languageFile.substr(0, 2)) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter) {
            return {};
        }
        code += QLatin1Char(static_cast<char>(c | 0x20));
    }
    return code;
}

} // namespace

void installStandardButtonLanguage(const std::string& languageFile)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) {
        return;
    }

    if (installedTranslator != nullptr) {
        QCoreApplication::removeTranslator(installedTranslator);
        delete installedTranslator;
    }

    const QString code = languageCode(languageFile);
    if (code.isEmpty() || code == QLatin1String("en")) {
        return;
    }

    // Only the exact file is taken: the toolkit's own search would fall back to
    // other files of the folder for a language it does not have.
    const QString path = QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath))
                             .filePath(QStringLiteral("qtbase_%1.qm").arg(code));
    if (!QFileInfo::exists(path)) {
        return;
    }
    auto* translator = new QTranslator(application);
    if (!translator->load(path)) {
        delete translator;
        return;
    }
    QCoreApplication::installTranslator(translator);
    installedTranslator = translator;
}
