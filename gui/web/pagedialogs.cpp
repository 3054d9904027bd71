/*
 * Gives the pages their file choosers and message boxes. create() asks the installed factory first
 * and otherwise builds the real dialogs, so setFactory() affects only the create() calls made
 * after it.
 */
#include "pagedialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace {

PageDialogs::Factory& factorySlot()
{
    static PageDialogs::Factory factory;
    return factory;
}

} // namespace

std::shared_ptr<IPageDialogs> PageDialogs::create()
{
    // An empty std::function tests false, so setting an empty factory brings the real dialogs
    // back; a factory that returns null does so for that one call.
    if (const Factory& factory = factorySlot()) {
        if (auto dialogs = factory())
            return dialogs;
    }
    return std::make_shared<PageDialogs>();
}

void PageDialogs::setFactory(Factory factory) { factorySlot() = std::move(factory); }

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
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::Cancel, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Cancel);
    // Escape and the box's close button count as Cancel, so only a deliberate Yes gives true.
    return box.exec() == QMessageBox::Yes;
}

void PageDialogs::alert(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
