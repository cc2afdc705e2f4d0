/*
 * Checks the about window against its expected design through Qt Test: window flags and fixed
 * size, the four named labels with their text, font and geometry, the background frame behind
 * them, and where the two links lead. initTestCase sends every http, https, file and ftp URL that
 * QDesktopServices is asked to open to m_browser, so clicks are recorded and nothing opens. init
 * empties that record before each test function and each data row. The feedback address is checked
 * twice: through feedbackUrl for the running build, and through feedbackUrlFor against a throwaway
 * install prefix.
 */
#include "ui/AboutDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QUrl>

using nimra::ui::AboutDialog;

namespace {

// Stands in for the browser: every URL the program asks the desktop to open lands here.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    // URLs in the order they were opened; repeats are kept, so one link opened twice shows as two
    // entries.
    QList<QUrl> opened;

public slots:
    // A slot because setUrlHandler calls it by the name given as a string, with the URL as its
    // only argument.
    void open(const QUrl& url) { opened.append(url); }
};

// The schemes the recorder takes over; a link with any other scheme would go to the desktop's real
// handler.
const QStringList kSchemes = {QStringLiteral("http"), QStringLiteral("https"),
                              QStringLiteral("file"), QStringLiteral("ftp")};

// Finds a child at any depth by object name and returns null if none matches, which every caller
// checks with QVERIFY before use.
QLabel* label(QWidget& dialog, const QString& name)
{
    return dialog.findChild<QLabel*>(name);
}

} // namespace

class TestAboutDialog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void windowIsModalFixedAndOwned();
    void controls_data();
    void controls();
    void backgroundLiesBehindEveryLabel();
    void feedbackLinkOpensFeedbackPage();
    void feedbackAddressComesFromTheBuild_data();
    void feedbackAddressComesFromTheBuild();
    void tutorialLinkOpensNothing();
    void showForOpensModallyOverOwnerAndKeepsNothing();

private:
    // Lives as long as the test object, so it outlives every handler registration that
    // cleanupTestCase later removes.
    UrlRecorder m_browser;
};

void TestAboutDialog::initTestCase()
{
    // setUrlHandler is keyed by scheme, so each scheme needs its own registration.
    for (const QString& scheme : kSchemes)
        QDesktopServices::setUrlHandler(scheme, &m_browser, "open");
}

void TestAboutDialog::cleanupTestCase()
{
    // Runs before m_browser is destroyed, so no handler is left pointing at a dead object.
    for (const QString& scheme : kSchemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

void TestAboutDialog::init()
{
    m_browser.opened.clear();
}

void TestAboutDialog::windowIsModalFixedAndOwned()
{
    // On the heap so it can be deleted explicitly below; the QPointer becomes null once the dialog
    // is destroyed with it.
    auto* owner = new QWidget;
    QPointer<AboutDialog> dialog = new AboutDialog(owner);

    QCOMPARE(dialog->windowTitle(), QStringLiteral("关于"));
    QVERIFY(dialog->isModal());
    QCOMPARE(dialog->parentWidget(), owner);
    QVERIFY(dialog->isWindow());
    // With size, minimum and maximum all equal, the window cannot be resized.
    QCOMPARE(dialog->size(), QSize(282, 218));
    QCOMPARE(dialog->minimumSize(), QSize(282, 218));
    QCOMPARE(dialog->maximumSize(), QSize(282, 218));
    // No command button of its own.
    QVERIFY(dialog->findChildren<QAbstractButton*>().isEmpty());

    // The owner takes the window with it.
    delete owner;
    // Holds only because the dialog is a child of owner, as the parentWidget check above
    // established.
    QVERIFY(dialog.isNull());
}

void TestAboutDialog::controls_data()
{
    // One row per label: object name, visible text, whether it is a rich-text link, font pixel
    // size, boldness and the designed rectangle.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shownText");
    QTest::addColumn<bool>("isLink");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QRect>("geometry");

    QTest::newRow("标签1") << QStringLiteral("标签1") << QStringLiteral("NIMRA Sondex") << false
                           << 16 << true << QRect(84, 16, 107, 22);
    QTest::newRow("标签2") << QStringLiteral("标签2")
                           << QStringLiteral("5.1.0    2019/07/23  09:53") << false << 10 << false
                           << QRect(74, 44, 128, 14);
    QTest::newRow("超级链接框_反馈")
        << QStringLiteral("超级链接框_反馈") << QStringLiteral("建议反馈") << true << 14 << false
        << QRect(95, 105, 86, 23);
    QTest::newRow("超级链接框") << QStringLiteral("超级链接框") << QStringLiteral("正则表达式教程")
                                << true << 14 << false << QRect(82, 131, 112, 24);
}

void TestAboutDialog::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, shownText);
    QFETCH(bool, isLink);
    QFETCH(int, pixelSize);
    QFETCH(bool, bold);
    QFETCH(QRect, geometry);

    QWidget owner;
    AboutDialog dialog(&owner);
    QLabel* l = label(dialog, name);
    QVERIFY2(l, qPrintable(name));

    if (isLink) {
        QCOMPARE(l->textFormat(), Qt::RichText);
        QVERIFY(l->text().contains(QLatin1String("<a ")));
        // A link's raw text is HTML, so the visible text is compared after the markup is stripped.
        QCOMPARE(QTextDocumentFragment::fromHtml(l->text()).toPlainText(), shownText);
        // Links go through our handler, never straight to the browser.
        QVERIFY(!l->openExternalLinks());
    } else {
        QCOMPARE(l->text(), shownText);
    }
    QCOMPARE(l->font().family(), QStringLiteral("微软雅黑"));
    QCOMPARE(l->alignment(), Qt::AlignCenter);
    QCOMPARE(l->font().pixelSize(), pixelSize);
    QCOMPARE(l->font().bold(), bold);

    // The designed place, grown about its centre only as far as the face in use needs to show
    // the whole text: nothing is cut off, and with a face that fits the box nothing moves.
    const QFontMetrics metrics(l->font());
    // The +2 leaves room for a pixel on each side. For example, text 105 px wide fits the 107 px
    // box of 标签1 (105 + 2 ≤ 107), so the exact geometry is required; at 106 px it does not fit,
    // and only containment and centring are checked.
    const bool designedBoxFits = metrics.horizontalAdvance(shownText) + 2 <= geometry.width() &&
                                 metrics.height() <= geometry.height();
    if (designedBoxFits) {
        QCOMPARE(l->geometry(), geometry);
    } else {
        QVERIFY(l->geometry().contains(geometry));
        // A tolerance of one pixel allows for growth by an odd number of pixels, which cannot be
        // split evenly around the centre.
        QVERIFY(qAbs(l->geometry().center().x() - geometry.center().x()) <= 1);
        QVERIFY(qAbs(l->geometry().center().y() - geometry.center().y()) <= 1);
    }
    // These two checks apply in both branches, so the label itself must be large enough, not just
    // the designed box.
    QVERIFY2(metrics.horizontalAdvance(shownText) <= l->width(), "text cut off horizontally");
    QVERIFY2(metrics.height() <= l->height(), "text cut off vertically");
}

void TestAboutDialog::backgroundLiesBehindEveryLabel()
{
    QWidget owner;
    AboutDialog dialog(&owner);
    auto* background = dialog.findChild<QFrame*>(QStringLiteral("外形框1"));
    QVERIFY(background);
    // QLabel derives from QFrame, so findChild could also return a label; this makes sure the
    // match is a plain frame.
    QVERIFY(!qobject_cast<QLabel*>(background));
    // Larger than the 282×218 window, so the frame covers all of it.
    QCOMPARE(background->geometry(), QRect(0, 0, 328, 312));
    QVERIFY(background->autoFillBackground());

    // Every corner of the window shows the background; every label shows over it.
    QCOMPARE(dialog.childAt(1, 1), background);
    // (280, 216) lies just inside the bottom-right corner of the 282×218 window.
    QCOMPARE(dialog.childAt(280, 216), background);
    for (const char* name : {"标签1", "标签2", "超级链接框_反馈", "超级链接框"}) {
        QLabel* l = label(dialog, QString::fromUtf8(name));
        QVERIFY(l);
        // childAt returns the topmost widget, so this fails if the background is stacked above a
        // label.
        QCOMPARE(dialog.childAt(l->geometry().center()), l);
    }
}

void TestAboutDialog::feedbackLinkOpensFeedbackPage()
{
    // This build names no feedback page: the link opens the project's README.
    const QUrl feedback = nimra::ui::feedbackUrl();
    QVERIFY(feedback.isValid());
    // The address must be either an existing local file or an http(s) address; on failure the
    // message prints it.
    QVERIFY2(feedback.isLocalFile() ? QFileInfo::exists(feedback.toLocalFile()) : feedback.scheme().startsWith(QLatin1String("http")),
             qPrintable(feedback.toString()));

    QWidget owner;
    AboutDialog dialog(&owner);
    dialog.show();
    // The click below is sent only after the window has been exposed on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QLabel* link = label(dialog, QStringLiteral("超级链接框_反馈"));
    QVERIFY(link);
    QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
    // Exactly one URL was opened, and it was the feedback address.
    QCOMPARE(m_browser.opened, QList<QUrl>{feedback});
}

void TestAboutDialog::feedbackAddressComesFromTheBuild_data()
{
    QTest::addColumn<QString>("configured");
    QTest::addColumn<bool>("installed");
    // configured is the raw build setting; installed says whether an empty README exists under the
    // temporary prefix.
    QTest::addColumn<QString>("expected"); // "installed", "source" or the address itself
    QTest::newRow("https page") << "https://example.org/feedback" << true << "https://example.org/feedback";
    // The surrounding spaces are expected to be trimmed away.
    QTest::newRow("http page, spaces around") << "  http://example.org/fb  " << false << "http://example.org/fb";
    QTest::newRow("none, installed") << "" << true << "installed";
    QTest::newRow("none, build folder") << "" << false << "source";
    // Anything other than an http(s) address with a host is expected to fall back as if nothing
    // were configured.
    QTest::newRow("not a web address") << "javascript:alert(1)" << true << "installed";
    QTest::newRow("file address") << "file:///etc/passwd" << true << "installed";
    QTest::newRow("no host") << "https://" << true << "installed";
}

// The installed layout: the program in lib/nimra/, its help in share/nimra-regex/.
void TestAboutDialog::feedbackAddressComesFromTheBuild()
{
    QFETCH(QString, configured);
    QFETCH(bool, installed);
    QFETCH(QString, expected);
    // A fresh prefix for each row, removed when it goes out of scope, so no row sees another row's
    // README.
    QTemporaryDir prefix;
    QVERIFY(QDir(prefix.path()).mkpath(QStringLiteral("lib/nimra")));
    const QString readme = prefix.filePath(QStringLiteral("share/nimra-regex/README.md"));
    if (installed) {
        QVERIFY(QDir(prefix.path()).mkpath(QStringLiteral("share/nimra-regex")));
        QFile file(readme);
        // Opening for writing creates the file; only its existence matters, not its content.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QUrl url = nimra::ui::feedbackUrlFor(configured, prefix.filePath(QStringLiteral("lib/nimra")));
    // Without an installed README, the expected fallback is the README at the root of the source
    // tree named by NIMRA_SOURCE_DIR.
    if (expected == QLatin1String("installed"))
        QCOMPARE(url, QUrl::fromLocalFile(readme));
    else if (expected == QLatin1String("source"))
        QCOMPARE(url, QUrl::fromLocalFile(QDir(QString::fromUtf8(NIMRA_SOURCE_DIR)).filePath(QStringLiteral("README.md"))));
    else
        QCOMPARE(url, QUrl(expected));
}

void TestAboutDialog::tutorialLinkOpensNothing()
{
    QWidget owner;
    AboutDialog dialog(&owner);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QLabel* link = label(dialog, QStringLiteral("超级链接框"));
    QVERIFY(link);
    QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
    // Also the way a keyboard or accessibility tool activates it.
    emit link->linkActivated(QStringLiteral("#"));
    // Neither the click nor the emitted signal may open a URL or close the window.
    QVERIFY(m_browser.opened.isEmpty());
    QVERIFY(dialog.isVisible());

    // The same click on the feedback link does reach the browser, so the click above was real.
    QLabel* feedback = label(dialog, QStringLiteral("超级链接框_反馈"));
    QTest::mouseClick(feedback, Qt::LeftButton, {}, feedback->rect().center());
    QCOMPARE(m_browser.opened.size(), 1);
}

void TestAboutDialog::showForOpensModallyOverOwnerAndKeepsNothing()
{
    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));

    // A second opening checks that the first left no dialog behind for this lookup to find.
    for (int opening = 0; opening < 2; ++opening) {
        bool sawDialog = false;
        bool wasActiveModal = false;
        QWidget* parentSeen = nullptr;
        // showFor blocks in the dialog's modal loop, so the checks run from a zero timer that
        // fires inside that loop; reject ends the loop so showFor can return. If no dialog exists
        // yet, the flags stay false and the checks below fail.
        QTimer::singleShot(0, &owner, [&] {
            auto* dialog = owner.findChild<AboutDialog*>();
            if (!dialog)
                return;
            sawDialog = dialog->isVisible();
            wasActiveModal = QApplication::activeModalWidget() == dialog;
            parentSeen = dialog->parentWidget();
            dialog->reject();
        });
        AboutDialog::showFor(&owner);

        QVERIFY(sawDialog);
        QVERIFY(wasActiveModal);
        QCOMPARE(parentSeen, &owner);
        // The dialog must already be destroyed when showFor returns; one that was only scheduled
        // for later deletion would still be found here.
        QVERIFY(owner.findChildren<AboutDialog*>().isEmpty());
    }
}

QTEST_MAIN(TestAboutDialog)
#include "tst_aboutdialog.moc"
