/*
 * Replaces the application's translation with the one at the given language index, ignoring
 * indexes outside the list.
 */
#include "apptranslator.h"

#include <QCoreApplication>

AppTranslator::AppTranslator(const QStringList& languages, QObject* parent) : QObject(parent), languages_(languages) {}

QString AppTranslator::translationFile(const QString& code)
{
    return QStringLiteral(":/languages/VarenDiagnostics_%1.qm").arg(code);
}

void AppTranslator::onLanguageChanged(int index)
{
    if (index < 0 || index >= languages_.size())
        return;
    // The old translation goes first, so after a failed load the interface shows its source texts.
    QCoreApplication::removeTranslator(&translator_);
    installed_ = false;
    if (translator_.load(translationFile(languages_.at(index))))
        installed_ = QCoreApplication::installTranslator(&translator_);
}
