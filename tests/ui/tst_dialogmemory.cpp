// Opening and closing the code generator and the about window, again and again, costs no
// memory that stays: each window is gone with everything it made once it is closed.

#include "ui/AboutDialog.h"
#include "codegen/CodeGeneratorDialog.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <fstream>
#include <malloc.h>
#include <string>

namespace {

// Resident memory of this process in KiB, after handing freed memory back.
long residentKiB()
{
    ::malloc_trim(0);
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// Closes the modal window as soon as it runs its loop.
void closeSoon()
{
    QTimer::singleShot(0, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
}

} // namespace

class TestDialogMemory : public QObject {
    Q_OBJECT
private slots:
    void openingAndClosingKeepsNothing_data();
    void openingAndClosingKeepsNothing();
};

void TestDialogMemory::openingAndClosingKeepsNothing_data()
{
    QTest::addColumn<bool>("generator");
    QTest::newRow("about window") << false;
    QTest::newRow("code generator") << true;
}

void TestDialogMemory::openingAndClosingKeepsNothing()
{
    QFETCH(bool, generator);
    QWidget owner;
    owner.show();
    auto openAndClose = [&] {
        closeSoon();
        if (generator) {
            nimra::codegen::CodeGeneratorDialog dialog(QStringLiteral("(\\d+)-(\\w+)"), {}, &owner);
            dialog.exec();
        } else {
            nimra::ui::AboutDialog::showFor(&owner);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    // The first rounds fill the caches that stay for good (fonts, glyphs, icons, styles).
    for (int i = 0; i < 30; ++i)
        openAndClose();
    const long before = residentKiB();
    const int rounds = 300;
    for (int i = 0; i < rounds; ++i)
        openAndClose();
    const long grown = residentKiB() - before;
    qInfo("%s: %ld KiB over %d rounds", generator ? "generator" : "about", grown, rounds);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory in quarantine, so resident memory grows by design
    // there; the rounds still ran for its leak and use-after-free checks.
    QSKIP("resident memory is not measured under AddressSanitizer");
#endif
    // 19 KB a round would be over 5 MB here.
    QVERIFY2(grown < 1024, qPrintable(QStringLiteral("grew %1 KiB").arg(grown)));
}

QTEST_MAIN(TestDialogMemory)
#include "tst_dialogmemory.moc"
