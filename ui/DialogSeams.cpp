/*
 * Holds one optional queued reply for each kind of question in file-level state. Each ask function
 * returns and clears its queued reply if there is one; otherwise it opens the real Qt dialog. A
 * queued reply is used only by the next call of its own kind. Setting a second reply before the
 * first is used replaces it.
 */
#include "DialogSeams.h"

#include <QFileDialog>

namespace nimra::ui::dialogs {
namespace {
std::optional<QMessageBox::StandardButton> g_nextAnswer;
std::optional<QString> g_nextFileName;
std::optional<QString> g_nextOpenFileName;
} // namespace

void setNextAnswer(QMessageBox::StandardButton answer) { g_nextAnswer = answer; }

QMessageBox::StandardButton askYesNo(QWidget* parent, const QString& title, const QString& text)
{
    if (g_nextAnswer) {
        const auto answer = *g_nextAnswer;
        // The reply is cleared before it is returned, so the next call of this kind opens the real
        // dialog.
        g_nextAnswer.reset();
        return answer;
    }
    // The real question offers only the Yes and No buttons.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No);
}

void setNextSaveFileName(const QString& fileName) { g_nextFileName = fileName; }

QString askSaveFileName(QWidget* parent, const QString& title, const QString& filter)
{
    if (g_nextFileName) {
        const QString name = *g_nextFileName;
        g_nextFileName.reset();
        return name;
    }
    return QFileDialog::getSaveFileName(parent, title, QString(), filter);
}

void setNextOpenFileName(const QString& fileName) { g_nextOpenFileName = fileName; }

QString askOpenFileName(QWidget* parent, const QString& title, const QString& filter)
{
    if (g_nextOpenFileName) {
        const QString name = *g_nextOpenFileName;
        g_nextOpenFileName.reset();
        return name;
    }
    return QFileDialog::getOpenFileName(parent, title, QString(), filter);
}

} // namespace nimra::ui::dialogs
