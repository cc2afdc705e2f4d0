/*
 * Checks the accessibility events RichEdit sends when its whole text is replaced. Short text must
 * be inserted whole, and no event for multi-megabyte text may carry more than 64 × 1024 characters
 * removed or inserted. listen is installed as Qt's accessibility update handler and records each
 * text event into g_heard, which init clears before every test. Each test is skipped when
 * accessibility is not active.
 */
#include "ui/RichEdit.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

using nimra::ui::RichEdit;

namespace {

// One recorded event: the QString lengths of its removed and inserted text, with 0 for a side the
// event type does not carry.
struct Heard {
    QAccessible::Event type;
    qsizetype removed = 0;
    qsizetype inserted = 0;
};
QList<Heard> g_heard;

// Stands in for the accessibility bus: what the editor announces lands here.
void listen(QAccessibleEvent* event)
{
    switch (event->type()) {
    case QAccessible::TextInserted:
        g_heard.append({event->type(), 0, static_cast<QAccessibleTextInsertEvent*>(event)->textInserted().size()});
        break;
    case QAccessible::TextRemoved:
        g_heard.append({event->type(), static_cast<QAccessibleTextRemoveEvent*>(event)->textRemoved().size(), 0});
        break;
    case QAccessible::TextUpdated: {
        auto* update = static_cast<QAccessibleTextUpdateEvent*>(event);
        g_heard.append({event->type(), update->textRemoved().size(), update->textInserted().size()});
        break;
    }
    default: break;
    }
}

} // namespace

class TestRichEditAccessibility : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // From here on, every accessibility update in the process reaches listen.
        QAccessible::installUpdateHandler(&listen);
        // The bridge turns on once it has reached the bus, after start-up.
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            (void)QTest::qWaitFor([] { return QAccessible::isActive(); }, 5000);
    }
    void init()
    {
        // Only a platform with an accessibility bridge (xcb with a bus) turns announcements on.
        if (!QAccessible::isActive())
            QSKIP("accessibility is not active on this platform (run under X with an accessibility bus, "
                  "e.g. xvfb-run dbus-run-session with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb)");
        g_heard.clear();
    }

    void shortTextIsAnnouncedWhole();
    void longTextIsAnnouncedByItsStart();
};

void TestRichEditAccessibility::shortTextIsAnnouncedWhole()
{
    RichEdit editor;
    // Replacing "abc" must include a TextInserted of length 2, the two characters as QString
    // units.
    editor.setUtf8Text("abc");
    editor.setUtf8Text("中文");
    bool insertedWhole = false;
    for (const Heard& heard : g_heard)
        insertedWhole |= heard.type == QAccessible::TextInserted && heard.inserted == 2;
    QVERIFY(insertedWhole);
}

// Megabytes of text never travel to the bus whole, neither as they come in nor as they go.
void TestRichEditAccessibility::longTextIsAnnouncedByItsStart()
{
    RichEdit editor;
    std::string big;
    // 3u << 20 is 3 MiB, so the loop builds over three megabytes of repeated CRLF lines.
    while (big.size() < (3u << 20))
        big += "word alpha beta gamma delta regex match value item42 foo_bar x1y2\r\n";
    big += "\xE4\xB8\xAD";
    // Empty to big, big to the same big, then big to short: three replacements, each expected to
    // send exactly one TextUpdated.
    editor.setUtf8Text(big);
    editor.setUtf8Text(big);
    editor.setUtf8Text("short");

    QCOMPARE(editor.utf8Text(), std::string("short"));
    int updates = 0;
    for (const Heard& heard : g_heard) {
        // 64 × 1024 = 65536 is the most either side of any event may carry.
        QVERIFY2(heard.inserted <= 64 * 1024 && heard.removed <= 64 * 1024,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(int(heard.type)).arg(heard.removed).arg(heard.inserted)));
        updates += heard.type == QAccessible::TextUpdated;
    }
    QCOMPARE(updates, 3);
    // The last update inserts all five characters of "short".
    QVERIFY(g_heard.last().type == QAccessible::TextUpdated && g_heard.last().inserted == 5);
}

QTEST_MAIN(TestRichEditAccessibility)
#include "tst_richeditaccessibility.moc"
