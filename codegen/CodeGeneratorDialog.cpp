/*
 * Builds the code window's grid of fixed-size buttons from the target table; a click turns the
 * stored expression into that target's snippet and puts it on the clipboard. Success is judged by
 * reading the clipboard back, and only then is the status reported and the window closed with
 * accept. The expression is copied in at construction, so later edits elsewhere do not reach an
 * open window.
 */
#include "codegen/CodeGeneratorDialog.h"

#include "codegen/Snippet.h"
#include "codegen/TargetIcons.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QToolButton>

#include <utility>

namespace nimra::codegen {

namespace {
// The last column ends at 169 + 70 = 239 and the last row at 170 + 70 = 240, inside the 256 × 282
// window.
constexpr int kWindowWidth = 256;
constexpr int kWindowHeight = 282;
constexpr int kButtonSize = 70;
constexpr int kIconSize = 32;
} // namespace

CodeGeneratorDialog::CodeGeneratorDialog(QString expression,
                                         std::function<void(const QString&)> showStatus,
                                         QWidget* parent)
    : QDialog(parent), m_expression(std::move(expression)), m_showStatus(std::move(showStatus))
{
    setObjectName(QStringLiteral("生成代码"));
    setWindowTitle(QStringLiteral("生成代码"));
    setModal(true);
    setFixedSize(kWindowWidth, kWindowHeight);

    for (const Target target : kAllTargets) {
        const TargetInfo& info = targetInfo(target);
        const QString caption =
            QString::fromUtf8(info.caption.data(), static_cast<qsizetype>(info.caption.size()));
        // Parented to the dialog, which deletes it.
        auto* button = new QToolButton(this);
        button->setObjectName(caption);
        button->setText(caption);
        button->setIcon(targetIcon(target));
        button->setIconSize(QSize(kIconSize, kIconSize));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setAutoRaise(false);
        button->setGeometry(info.left, info.top, kButtonSize, kButtonSize);
        // target is captured by value, so each button's lambda keeps its own target.
        connect(button, &QToolButton::clicked, this, [this, target] { generate(target); });
    }
}

void CodeGeneratorDialog::generate(Target target)
{
    // buildSnippet takes the expression as UTF-8 bytes through a string_view that borrows this
    // array, which lives until the function returns.
    const QByteArray expression = m_expression.toUtf8();
    const auto snippet =
        buildSnippet(target, std::string_view(expression.constData(),
                                              static_cast<std::size_t>(expression.size())));
    // With no snippet the window stays open and nothing is reported.
    if (!snippet)
        return;

    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    const QString text = QString::fromStdString(*snippet);
    clipboard->setText(text);

    // Qt does not say whether the clipboard took the text; what it gives back does. Anything
    // else there (nothing at all, or another program's text) means it was refused, and then
    // the window stays open and the status bar keeps its message.
    const QString stored = clipboard->text();
    if (stored != text)
        return;

    // showStatus may be empty; the window still closes.
    if (m_showStatus)
        m_showStatus(QString::fromUtf8(messagePrefix(target)) + stored);
    accept();
}

} // namespace nimra::codegen
