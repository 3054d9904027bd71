#pragma once

#include <QObject>
#include <QStringList>
#include <QTranslator>

// Switches the user-interface language by loading the compiled translation
// ":/languages/VarenDiagnostics_<code>.qm" for one of its language codes.
class AppTranslator : public QObject {
    Q_OBJECT

public:
    explicit AppTranslator(const QStringList& languages = QStringList(), QObject* parent = nullptr);

    QStringList languages() const { return languages_; }
    // True while the translator is installed in the application.
    bool isInstalled() const { return installed_; }

    static QString translationFile(const QString& code);

private slots:
    void onLanguageChanged(int index);

private:
    QTranslator translator_;
    QStringList languages_;
    bool installed_ = false;
};
