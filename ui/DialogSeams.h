#pragma once

#include <QMessageBox>
#include <QString>

#include <optional>

class QWidget;

// The program's two modal questions go through here, so tests can answer them without a
// dialog ever opening: a queued answer is used once, then the real dialog is back.
namespace nimra::ui::dialogs {

void setNextAnswer(QMessageBox::StandardButton answer);
QMessageBox::StandardButton askYesNo(QWidget* parent, const QString& title, const QString& text);

// An empty name means "cancelled".
void setNextSaveFileName(const QString& fileName);
QString askSaveFileName(QWidget* parent, const QString& title, const QString& filter);

// The same for a file to open; an empty name means "cancelled".
void setNextOpenFileName(const QString& fileName);
QString askOpenFileName(QWidget* parent, const QString& title, const QString& filter);

} // namespace nimra::ui::dialogs
