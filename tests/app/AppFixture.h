#pragma once

// A whole program in the test process: the program-wide objects and the main window with all
// its parts, storing its texts in a temporary folder.

#include "app/MainController.h"
#include "app/ProgramObjects.h"
#include "runs/RunCoordinator.h"
#include "ui/MainWindow.h"
#include "ui/ResultsTableModel.h"
#include "ui/RichEdit.h"

#include <QAction>
#include <QComboBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

#include <memory>

struct AppFixture {
    QTemporaryDir dir;
    nimra::app::ProgramObjects objects;
    std::unique_ptr<nimra::app::MainController> controller;

    AppFixture() { start(); }

    std::string folder() const { return dir.filePath(QStringLiteral("ReStr")).toStdString(); }

    void start()
    {
        controller = std::make_unique<nimra::app::MainController>(
            objects, nimra::app::MainController::Settings{folder(), {}, {}});
        controller->createWindow();
        window().show();
    }
    // Closes the window the normal way (which stores the texts) and starts a new program.
    void restart()
    {
        window().close();
        controller.reset();
        objects.runOptions = {};
        start();
    }

    nimra::ui::MainWindow& window() { return controller->window(); }
    nimra::ui::ResultsTableModel& table() { return *window().tableModel; }

    void setTexts(const QString& expression, const QString& source)
    {
        window().expressionEditor->setUtf8Text(expression.toStdString());
        window().sourceEditor->setUtf8Text(source.toStdString());
    }
    void setOption(int index, bool on)
    {
        QAction* action = window().mainToolbarButton(index);
        if (action->isChecked() != on)
            action->trigger();
    }
    // Presses the run button and waits until the run has finished.
    bool run()
    {
        window().runButton->trigger();
        return QTest::qWaitFor([this] { return !controller->runs().isRunning(); }, 10000);
    }
    // Sizes the window by its outer size, frame included, as the layout reads it.
    void resizeOuter(int width, int height)
    {
        const QSize frame = window().frameGeometry().size() - window().size();
        window().resize(width - frame.width(), height - frame.height());
    }
    QString status() { return window().statusText(); }
    // Presses the run button and gives the status text as it stood when the run finished
    // (a highlight pass after the run may report the caret soon after).
    QString runForFinishStatus()
    {
        QString atFinish;
        auto connection = QObject::connect(&controller->runs(), &nimra::runs::RunCoordinator::runFinished,
                                           [&] { atFinish = status(); });
        const bool finished = run();
        QObject::disconnect(connection);
        return finished ? atFinish : QStringLiteral("<run did not finish>");
    }
    QString cell(int row, int column) { return table().cellText(row, column); }
    QByteArray textView() { return QByteArray::fromStdString(window().textView->utf8Text()); }
};
