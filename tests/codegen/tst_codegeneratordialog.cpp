/*
 * Drives CodeGeneratorDialog through its nine language buttons and checks the clipboard, the
 * status messages and how the window closes. The dialog takes an expression and a callback, and
 * recorder() turns that callback into appends to m_messages. Buttons are found by an object name
 * equal to their caption. init() puts a known text on the clipboard before each slot so a slot can
 * tell whether the dialog wrote anything. Expected text mostly comes from buildSnippet, so the
 * dialog is held to the generator rather than to copies of the templates. cleanup() drops any
 * clipboard takeover a slot set up.
 */
#include "codegen/CodeGeneratorDialog.h"
#include "codegen/Snippet.h"

#include <QApplication>
#include <QClipboard>
#include <QToolButton>
#include <QtTest>

using nimra::codegen::CodeGeneratorDialog;

class TestCodeGeneratorDialog : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void windowAndButtons_data();
    void windowAndButtons();
    void buttonCopiesReportsAndCloses_data();
    void buttonCopiesReportsAndCloses();
    void statusCarriesWholeSnippet();
    void endsExecWhenAButtonSucceeds();
    void eyuyanWithEmptyExpressionDoesNothing();
    void refusedClipboardKeepsWindowOpen();
    void closingOtherwiseChangesNothing();

private:
    // The lambda captures this, so each dialog must not outlive the test object; every slot keeps
    // its dialog on the stack.
    std::function<void(const QString&)> recorder()
    {
        return [this](const QString& message) { m_messages.append(message); };
    }
    static QToolButton* button(const QDialog& dialog, const QString& caption)
    {
        // findChild with a name matches objectName, so this finds a button only if its object name
        // equals its caption exactly.
        return dialog.findChild<QToolButton*>(caption);
    }

    QStringList m_messages;
    // Kept as a member so cleanup() disconnects the takeover even when a failed check returns from
    // the slot early.
    QMetaObject::Connection m_takeOver;
};

void TestCodeGeneratorDialog::init()
{
    m_messages.clear();
    QApplication::clipboard()->setText(QStringLiteral("剪贴板原有内容"));
}

void TestCodeGeneratorDialog::cleanup()
{
    // In slots that made no connection, the connection is invalid and disconnect just returns
    // false.
    disconnect(m_takeOver);
}

void TestCodeGeneratorDialog::windowAndButtons_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QPoint>("place");

    // Buttons form a 3 by 3 grid: columns at x 9, 89 and 169 (80 apart), rows at y 8, 89 and 170
    // (81 apart), each 70 by 70.
    QTest::newRow("Java") << QStringLiteral("Java") << QPoint(9, 8);
    QTest::newRow("Python") << QStringLiteral("Python") << QPoint(89, 8);
    QTest::newRow("Golang") << QStringLiteral("Golang") << QPoint(169, 8);
    QTest::newRow("PHP") << QStringLiteral("PHP") << QPoint(9, 89);
    QTest::newRow("JS") << QStringLiteral("JS") << QPoint(89, 89);
    QTest::newRow("C#") << QStringLiteral("C#") << QPoint(169, 89);
    QTest::newRow("Ruby") << QStringLiteral("Ruby") << QPoint(9, 170);
    QTest::newRow("E4A") << QStringLiteral("E4A") << QPoint(89, 170);
    QTest::newRow("易语言") << QStringLiteral("易语言") << QPoint(169, 170);
}

void TestCodeGeneratorDialog::windowAndButtons()
{
    QFETCH(QString, caption);
    QFETCH(QPoint, place);

    CodeGeneratorDialog dialog(QStringLiteral("\\d+"), recorder());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QCOMPARE(dialog.windowTitle(), QStringLiteral("生成代码"));
    QCOMPARE(dialog.size(), QSize(256, 282));
    // A top-level, modal window with no parent.
    QVERIFY(dialog.parentWidget() == nullptr);
    QVERIFY(dialog.isModal());
    // Exactly nine tool buttons, so no extra one may be added without changing this count.
    QCOMPARE(dialog.findChildren<QToolButton*>().size(), 9);

    QToolButton* b = button(dialog, caption);
    QVERIFY2(b, qPrintable(caption));
    QCOMPARE(b->geometry(), QRect(place, QSize(70, 70)));
    QCOMPARE(b->text(), caption);
    QVERIFY(b->isVisible());
    const QPixmap picture = b->icon().pixmap(32, 32);
    QVERIFY(!picture.isNull());
    // A painted tile, not an empty square: its centre is opaque.
    QCOMPARE(picture.toImage().pixelColor(picture.width() / 2, picture.height() / 4).alpha(), 255);
}

void TestCodeGeneratorDialog::buttonCopiesReportsAndCloses_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("expression");

    using nimra::codegen::Target;
    // Target is passed as int because the column is declared as int. Each row pairs a caption with
    // the target whose snippet that button must produce.
    QTest::newRow("Java") << QStringLiteral("Java") << int(Target::Java) << QStringLiteral("\\d+");
    // An empty expression still yields a Python snippet; only 易语言 refuses an empty one.
    QTest::newRow("Python empty") << QStringLiteral("Python") << int(Target::Python) << QString();
    QTest::newRow("Golang Chinese") << QStringLiteral("Golang") << int(Target::Golang)
                                    << QStringLiteral("[\\x{4e00}-\\x{9fa5}]+正则");
    QTest::newRow("PHP") << QStringLiteral("PHP") << int(Target::Php) << QStringLiteral("a/b");
    QTest::newRow("JS") << QStringLiteral("JS") << int(Target::Js) << QStringLiteral("a|b");
    QTest::newRow("C# quotes") << QStringLiteral("C#") << int(Target::CSharp)
                               << QStringLiteral("\"q\"");
    QTest::newRow("Ruby two lines")
        << QStringLiteral("Ruby") << int(Target::Ruby) << QStringLiteral("a\r\nb");
    QTest::newRow("E4A") << QStringLiteral("E4A") << int(Target::E4a) << QStringLiteral("x+");
    QTest::newRow("易语言 quote") << QStringLiteral("易语言") << int(Target::Eyuyan)
                                  << QStringLiteral("a\"b");
    // Puts a character that GBK cannot encode through the JS button.
    QTest::newRow("emoji beyond GBK")
        << QStringLiteral("JS") << int(Target::Js) << QStringLiteral("😀+");
}

void TestCodeGeneratorDialog::buttonCopiesReportsAndCloses()
{
    QFETCH(QString, caption);
    QFETCH(int, target);
    QFETCH(QString, expression);

    // buildSnippet reads UTF-8 bytes, and the explicit size means the view does not depend on a
    // terminating zero.
    const QByteArray utf8 = expression.toUtf8();
    const auto snippet = nimra::codegen::buildSnippet(
        static_cast<nimra::codegen::Target>(target),
        std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    QVERIFY(snippet.has_value());
    const QString expected = QString::fromStdString(*snippet);

    CodeGeneratorDialog dialog(expression, recorder());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(button(dialog, caption), Qt::LeftButton);

    // One click must copy the snippet, send one message made of caption, fixed prefix and whole
    // snippet, then hide the dialog with Accepted.
    QCOMPARE(QApplication::clipboard()->text(), expected);
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first(), caption + QStringLiteral("代码生成完毕！   代码：  ") + expected);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void TestCodeGeneratorDialog::statusCarriesWholeSnippet()
{
    CodeGeneratorDialog dialog(QStringLiteral("\\d+"), recorder());
    dialog.show();
    QTest::mouseClick(button(dialog, QStringLiteral("Ruby")), Qt::LeftButton);

    // The Ruby template with \d+ in place of the placeholder, lines joined by \r\n and no break
    // after the last one.
    const QString snippet = QStringLiteral("pattern = /\\d+/\r\nstr = ''\r\np pattern.match(str)");
    QCOMPARE(QApplication::clipboard()->text(), snippet);
    QCOMPARE(m_messages, QStringList{QStringLiteral("Ruby代码生成完毕！   代码：  ") + snippet});
}

void TestCodeGeneratorDialog::endsExecWhenAButtonSucceeds()
{
    CodeGeneratorDialog dialog(QStringLiteral("abc"), recorder());
    // The queued call runs only once exec() has started its event loop, so the click happens
    // inside exec(); a successful button must end that loop with Accepted, or exec() would not
    // return.
    QMetaObject::invokeMethod(
        &dialog, [&dialog] { button(dialog, QStringLiteral("PHP"))->click(); },
        Qt::QueuedConnection);

    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(m_messages.size(), 1);
    QVERIFY(QApplication::clipboard()->text().contains(QStringLiteral("preg_match('/abc/'")));
}

void TestCodeGeneratorDialog::eyuyanWithEmptyExpressionDoesNothing()
{
    // buildSnippet gives no 易语言 snippet for an empty expression, so the click must leave the
    // clipboard, the messages and the window as they were.
    CodeGeneratorDialog dialog(QString(), recorder());
    dialog.show();
    QTest::mouseClick(button(dialog, QStringLiteral("易语言")), Qt::LeftButton);

    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("剪贴板原有内容"));
    QVERIFY(m_messages.isEmpty());
    QVERIFY(dialog.isVisible());

    // The other buttons still work on the empty expression.
    QTest::mouseClick(button(dialog, QStringLiteral("JS")), Qt::LeftButton);
    // With nothing to insert, the JS literal becomes "//".
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("var pattern = //,\r\n\tstr = '';\r\nconsole.log(pattern.test(str));"));
    QVERIFY(!dialog.isVisible());
}

// Another program that takes the clipboard over at once is what a refusal looks like from here:
// the text does not stay.
void TestCodeGeneratorDialog::refusedClipboardKeepsWindowOpen()
{
    QClipboard* clipboard = QApplication::clipboard();
    const QString intruder = QStringLiteral("别的程序的内容");
    // Each change puts the intruder's text back, so the dialog's text does not stay. The guard
    // stops the handler's own setText, which also emits dataChanged, from looping.
    m_takeOver = connect(clipboard, &QClipboard::dataChanged, this, [clipboard, intruder] {
        if (clipboard->text() != intruder)
            clipboard->setText(intruder);
    });

    CodeGeneratorDialog dialog(QStringLiteral("\\w+"), recorder());
    dialog.show();
    QTest::mouseClick(button(dialog, QStringLiteral("Java")), Qt::LeftButton);
    QTest::mouseClick(button(dialog, QStringLiteral("易语言")), Qt::LeftButton);

    // Neither refused click reports anything or closes the window; result() is still Rejected
    // because nothing has accepted.
    QVERIFY(m_messages.isEmpty());
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));

    // Once the clipboard takes text again, the same window goes on as usual.
    disconnect(m_takeOver);
    QTest::mouseClick(button(dialog, QStringLiteral("Java")), Qt::LeftButton);
    QCOMPARE(m_messages.size(), 1);
    QVERIFY(!dialog.isVisible());
}

void TestCodeGeneratorDialog::closingOtherwiseChangesNothing()
{
    CodeGeneratorDialog dialog(QStringLiteral("\\d+"), recorder());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Escape rejects the dialog without touching the clipboard or the callback.
    QTest::keyClick(&dialog, Qt::Key_Escape);

    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(m_messages.isEmpty());
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("剪贴板原有内容"));
}

QTEST_MAIN(TestCodeGeneratorDialog)
#include "tst_codegeneratordialog.moc"
