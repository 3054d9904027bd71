/*
 * Shows the dialogs through the toolkit, or answers them from a fixed reply when a log is asked
 * for. Each dialog method calls logged() first and reaches the toolkit only when that returns
 * false.
 */
#include "pagedialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QtGlobal>

const char* const PageDialogs::LogEnvironmentVariable = "VAREN_TEST_LOG_DIALOGS";

// The variable is read once here; changing it later does not affect an existing object.
PageDialogs::PageDialogs() : logPath_(qEnvironmentVariable(LogEnvironmentVariable)) {}

bool PageDialogs::logged(const char* kind, const QString& title, const QString& text) const
{
    if (logPath_.isEmpty())
        return false;
    // For the two file choices the text is the start folder, since they have no message of their
    // own.
    const QJsonObject entry{{QStringLiteral("dialog"), QString::fromLatin1(kind)},
                            {QStringLiteral("title"), title},
                            {QStringLiteral("text"), text}};
    QFile file(logPath_);
    // Append keeps the entries of earlier dialogs, and the newline ends each compact object so the
    // log can be read line by line.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
    else
        qWarning("Dialog log %s cannot be written: %s", qPrintable(logPath_), qPrintable(file.errorString()));
    // Answered either way: an unattended run must never wait for a click.
    return true;
}

QString PageDialogs::chooseOpenFile(const QString& caption, const QString& folder, const QString& filter)
{
    if (logged("open", caption, folder))
        return QString();
    return QFileDialog::getOpenFileName(nullptr, caption, folder, filter);
}

QString PageDialogs::chooseSaveFile(const QString& caption, const QString& folder, const QString& filter)
{
    if (logged("save", caption, folder))
        return QString();
    return QFileDialog::getSaveFileName(nullptr, caption, folder, filter);
}

bool PageDialogs::confirm(QWidget* parent, const QString& title, const QString& text)
{
    if (logged("confirm", title, text))
        return true;
    // Cancel is the default button, so pressing Enter without choosing does not confirm.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel) ==
           QMessageBox::Yes;
}

void PageDialogs::alert(QWidget* parent, const QString& title, const QString& text)
{
    if (logged("alert", title, text))
        return;
    QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}
