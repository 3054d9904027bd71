/*
 * Puts a log and prepared answers in front of the real page dialogs, steered by two paths read
 * from the environment once, at construction. A file dialog is logged, then looks for a prepared
 * answer, then is cancelled if logging is on, and only otherwise shown. Questions and alerts
 * depend on the log path alone.
 */
#include "loggedpagedialogs.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QtGlobal>

const char* const LoggedPageDialogs::LogEnvironmentVariable = "VAREN_TEST_LOG_DIALOGS";
const char* const LoggedPageDialogs::FileAnswersEnvironmentVariable = "VAREN_TEST_FILE_ANSWERS";

LoggedPageDialogs::LoggedPageDialogs()
    : logPath_(qEnvironmentVariable(LogEnvironmentVariable)),
      fileAnswersPath_(qEnvironmentVariable(FileAnswersEnvironmentVariable))
{
}

// The file is counted from its start on every call, so lines may be appended but not removed.
// "a.txt\nb" splits into 2 parts, of which 1 counts: a.txt is given, and b waits for its line end.
std::optional<QString> LoggedPageDialogs::nextFileAnswer()
{
    if (fileAnswersPath_.isEmpty())
        return std::nullopt;
    QFile file(fileAnswersPath_);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    // Read afresh each time: the file may grow while the program runs.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // Only lines with their line end count: the part after the last one may be half written.
    if (fileAnswersUsed_ >= lines.size() - 1)
        return std::nullopt;
    QString answer = lines.at(fileAnswersUsed_++);
    if (answer.endsWith(QLatin1Char('\r')))
        answer.chop(1);
    // An empty string is a real answer, "cancelled", and uses up its line; nullopt means that
    // there is no answer to give.
    return answer;
}

bool LoggedPageDialogs::logged(const char* kind, const QString& title, const QString& text) const
{
    if (logPath_.isEmpty())
        return false;
    const QJsonObject entry{{QStringLiteral("dialog"), QString::fromLatin1(kind)},
                            {QStringLiteral("title"), title},
                            {QStringLiteral("text"), text}};
    QFile file(logPath_);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
    else
        qWarning("Dialog log %s cannot be written: %s", qPrintable(logPath_), qPrintable(file.errorString()));
    // Answered either way: an unattended run must never wait for a click.
    return true;
}

QString LoggedPageDialogs::chooseOpenFile(const QString& caption, const QString& folder, const QString& filter)
{
    // Logged before an answer is sought, so dialogs answered from the file appear in the log too.
    // The start folder takes the place of the text.
    const bool quiet = logged("open", caption, folder);
    if (auto answer = nextFileAnswer())
        return *answer;
    if (quiet)
        return QString();
    return PageDialogs::chooseOpenFile(caption, folder, filter);
}

QString LoggedPageDialogs::chooseSaveFile(const QString& caption, const QString& folder, const QString& filter)
{
    const bool quiet = logged("save", caption, folder);
    if (auto answer = nextFileAnswer())
        return *answer;
    if (quiet)
        return QString();
    return PageDialogs::chooseSaveFile(caption, folder, filter);
}

bool LoggedPageDialogs::confirm(QWidget* parent, const QString& title, const QString& text)
{
    // Yes is returned even if writing the log entry failed, since logged() reports only whether a
    // log was asked for.
    if (logged("confirm", title, text))
        return true;
    return PageDialogs::confirm(parent, title, text);
}

void LoggedPageDialogs::alert(QWidget* parent, const QString& title, const QString& text)
{
    if (logged("alert", title, text))
        return;
    PageDialogs::alert(parent, title, text);
}
