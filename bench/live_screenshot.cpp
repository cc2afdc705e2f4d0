// The window with live matching on, for a screenshot of its colours and tooltip: the real
// program's window, a sample expression and text, the mouse put to rest on the second match so
// that its tooltip opens. `dark` gives the application a dark palette first.
//   live_screenshot [light|dark]      (under an X server; scripts/live-screenshots.sh)

#include "app/MainController.h"
#include "app/ProgramObjects.h"
#include "runs/RunCoordinator.h"
#include "ui/MainWindow.h"
#include "ui/RichEdit.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QPalette>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>

#include <cstring>

namespace {

QPalette darkPalette()
{
    QPalette p;
    const QColor window(0x2b, 0x2b, 0x2b), base(0x1e, 0x1e, 0x1e), text(0xe6, 0xe6, 0xe6);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, QColor(0x3a, 0x3a, 0x3a));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Highlight, QColor(0x2a, 0x6a, 0xc0));
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const bool dark = argc > 1 && std::strcmp(argv[1], "dark") == 0;
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (dark)
        QApplication::setPalette(darkPalette());
    QTemporaryDir dir;
    nimra::app::ProgramObjects objects;
    nimra::app::MainController controller(objects, {dir.filePath(QStringLiteral("ReStr")).toStdString(), {}, {}});
    controller.createWindow();
    nimra::ui::MainWindow& w = controller.window();
    w.move(40, 40);
    w.show();
    w.expressionEditor->setUtf8Text("(?<user>[\\w.]+)@(?<host>\\w+)\\.(com|cn)");
    w.sourceEditor->setUtf8Text("联系人名单 2026-12-13\n"
                                "张三 zhang.san@example.com 北京\n"
                                "李四 lisi@nimra.cn 上海\n"
                                "王五 wangwu@test.org（不匹配）\n"
                                "赵六 zhao6@mail.com 广州\n");
    w.mainToolbarButton(nimra::ui::kGlobalMode)->trigger();
    w.liveButton->trigger();
    QObject::connect(&controller.runs(), &nimra::runs::RunCoordinator::liveResultShown, &w, [&] {
        // The mouse rests on the second match ("lisi@nimra.cn"), over its host group.
        const std::string text = w.sourceEditor->utf8Text();
        const long at = static_cast<long>(text.find("nimra"));
        const int x = static_cast<int>(w.sourceEditor->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, at + 2));
        const int y = static_cast<int>(w.sourceEditor->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, at + 2));
        QTimer::singleShot(300, &w, [&w, x, y] { QCursor::setPos(w.sourceEditor->viewport()->mapToGlobal(QPoint(x, y + 6))); });
    });
    QTimer::singleShot(20000, &app, &QApplication::quit);
    return app.exec();
}
