#include "projectdialogs.h"

#include <QFileDialog>
#include <QMessageBox>

QString ProjectDialogs::chooseSaveFile(const QString& caption, const QString& folder, const QString& filter)
{
    return QFileDialog::getSaveFileName(nullptr, caption, folder, filter);
}

QString ProjectDialogs::chooseOpenFile(const QString& caption, const QString& folder, const QString& filter)
{
    return QFileDialog::getOpenFileName(nullptr, caption, folder, filter);
}

IProjectDialogs::SaveAnswer ProjectDialogs::askToSave(const QString& title, const QString& text,
                                                      const QString& informativeText)
{
    QMessageBox box;
    box.setWindowTitle(title);
    box.setText(text);
    box.setInformativeText(informativeText);
    box.setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Save:
        return SaveAnswer::Save;
    case QMessageBox::Discard:
        return SaveAnswer::Discard;
    default:
        return SaveAnswer::Cancel;
    }
}

void ProjectDialogs::critical(const QString& title, const QString& text, const QString& detail)
{
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok);
    if (!detail.isEmpty())
        box.setDetailedText(detail);
    box.exec();
}
