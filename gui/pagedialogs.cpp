#include "pagedialogs.h"

#include <QFileDialog>
#include <QMessageBox>

QString PageDialogs::chooseOpenFile(const QString& caption, const QString& folder, const QString& filter)
{
    return QFileDialog::getOpenFileName(nullptr, caption, folder, filter);
}

QString PageDialogs::chooseSaveFile(const QString& caption, const QString& folder, const QString& filter)
{
    return QFileDialog::getSaveFileName(nullptr, caption, folder, filter);
}

bool PageDialogs::confirm(QWidget* parent, const QString& title, const QString& text)
{
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel) ==
           QMessageBox::Yes;
}

void PageDialogs::alert(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}
