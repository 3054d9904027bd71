/*
 * Turns each question of the project manager into one modal Qt dialog and reduces the user's
 * reaction to an answer. Each method builds its dialog, runs it to the end and keeps nothing
 * between calls. Closing a box by Escape or its close button gives the answer that changes least:
 * Cancel, or Exit where another instance is running.
 */
#include "projectdialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

QString ProjectDialogs::chooseSaveFile(const QString& caption, const QString& folder, const QString& filter)
{
    // The dialog adds the project suffix to a bare name itself, so it asks
    // before replacing an existing "name.vdp".
    QFileDialog dialog(nullptr, caption, folder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("vdp"));
    // The second test keeps constFirst() off an empty list; both cases count as cancelled.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

QString ProjectDialogs::chooseOpenFile(const QString& caption, const QString& folder, const QString& filter)
{
    // Qt answers an empty string on cancel, which is just what the interface promises.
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
    // Names the button that Escape and the window's close button stand for, so closing the box
    // ends in the default branch below.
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
    // Setting a detailed text adds a button that unfolds it, so an empty detail must not be set.
    if (!detail.isEmpty())
        box.setDetailedText(detail);
    box.exec();
}

void ProjectDialogs::warning(const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok);
    // Shows the text literally: markup characters in it, such as those in a file name, are not
    // taken as rich text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool ProjectDialogs::confirmDiscard(const QString& title, const QString& text, const QString& informativeText,
                                    const QString& detail)
{
    QMessageBox box(QMessageBox::Critical, title, text);
    box.setInformativeText(informativeText);
    if (!detail.isEmpty())
        box.setDetailedText(detail);
    box.setStandardButtons(QMessageBox::Discard | QMessageBox::Cancel);
    // Enter and Escape both stay on Cancel, so going on without saving takes a deliberate choice.
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Discard;
}

IProjectDialogs::InstanceAnswer ProjectDialogs::askAnotherInstance(const QString& title, const QString& text,
                                                                   const QString& informativeText)
{
    QMessageBox box(QMessageBox::Warning, title, text);
    box.setInformativeText(informativeText);
    QPushButton* open = box.addButton(QObject::tr("Open Project..."), QMessageBox::AcceptRole);
    QPushButton* exit = box.addButton(QObject::tr("Exit"), QMessageBox::RejectRole);
    box.setDefaultButton(exit);
    box.setEscapeButton(exit);
    box.exec();
    // With buttons added by hand the result of exec() is no standard button code, so the clicked
    // button itself is compared.
    return box.clickedButton() == open ? InstanceAnswer::OpenProject : InstanceAnswer::Exit;
}
