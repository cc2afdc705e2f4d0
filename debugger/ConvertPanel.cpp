/*
 * Rewrites the expression in the main window's editor for the flavor picked in the combo box, then
 * checks the rewrite by running both forms over the source text and test cases on a pool thread. A
 * click runs convert(), which shows the rewrite and the parts that could not be carried at once,
 * with a last note line saying the check is running. The worker works only on copies, and its
 * verdict comes back to the window's thread, where a generation count drops the answer of any
 * click a later click has superseded.
 */
#include "ConvertPanel.h"

#include "DebuggerWindow.h"
#include "dialect/FlavorConversion.h"
#include "engines/FlavorComparison.h"
#include "engines/FlavorWords.h"
#include "ui/RichEdit.h"
#include "ui/RunOptions.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace nimra::debugger {

ConvertPanel::ConvertPanel(DebuggerWindow& window, Texts texts, QWidget* parent)
    : QWidget(parent), m_window(window), m_texts(std::move(texts))
{
    // One worker thread, so checks run one at a time in the order of the clicks, and the
    // destructor's waitForDone waits for the one running and any queued behind it.
    m_pool.setMaxThreadCount(1);
    m_target = new QComboBox(this);
    m_target->setObjectName(QStringLiteral("组合框_转为"));
    // Every flavor word but "pcre2" becomes a target; the verdict names the expression's own side
    // "pcre2" when it reports a difference.
    for (const std::string_view word : engines::flavorWords())
        if (word != "pcre2")
            m_target->addItem(QString::fromUtf8(word.data(), qsizetype(word.size())));
    m_convert = new QPushButton(QStringLiteral("转为"), this);
    m_convert->setObjectName(QStringLiteral("按钮_转为"));
    m_convert->setToolTip(QStringLiteral("把表达式改写成所选风格的写法，并在源文本上运行两者验证结果相同"));
    m_result = new QLineEdit(this);
    m_result->setObjectName(QStringLiteral("编辑框_转为结果"));
    m_result->setReadOnly(true);
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("标签_转为说明"));
    m_note->setWordWrap(true);
    m_note->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_convert, 0, 0);
    layout->addWidget(m_target, 0, 1);
    layout->addWidget(m_result, 0, 2);
    layout->addWidget(m_note, 1, 0, 1, 3);
    layout->setColumnStretch(2, 1);
    connect(m_convert, &QPushButton::clicked, this, &ConvertPanel::convert);
}

ConvertPanel::~ConvertPanel() { m_pool.waitForDone(); }

void ConvertPanel::convert()
{
    const std::string pattern = m_window.expressionEditor().utf8Text();
    const ui::RunOptions& options = m_window.runOptions();
    engines::RunSettings settings;
    settings.global = options.globalMode;
    settings.multiline = options.multilineMode;
    settings.ignoreCase = !options.ignoreCaseChecked; // 忽略大小 on means case matters
    const std::string target = m_target->currentText().toStdString();
    const regex::Conversion conversion =
        regex::convertExpression(pattern, {settings.ignoreCase, settings.multiline}, target);
    m_result->setText(QString::fromStdString(conversion.expression));
    m_result->setCursorPosition(0); // its start, where a reader begins
    QStringList lines;
    for (const std::string& line : conversion.notCarried)
        lines << QStringLiteral("无法转换：") + QString::fromStdString(line);
    // This last line is a placeholder: the worker's verdict replaces it through lines.back(), and
    // the 无法转换 lines above it stay.
    lines << QStringLiteral("正在运行两者验证……");
    m_note->setText(lines.join(QLatin1Char('\n')));

    // Each click takes a new number; a verdict whose number no longer equals m_generation belongs
    // to an older click and is dropped.
    const std::uint64_t generation = ++m_generation;
    const auto flavor = engines::flavorFromWord(target);
    QPointer<ConvertPanel> panel(this);
    // Everything the worker reads is captured by value, and the texts are fetched here on the
    // window's thread, so the worker never touches the widget; the panel is reached only through
    // the QPointer, back on the window's thread.
    m_pool.start([panel, generation, pattern, conversion, settings, flavor = **flavor, texts = m_texts(), lines] {
        const engines::ConversionCheck check =
            engines::checkConversion(pattern, conversion.expression, flavor, settings, texts);
        QString verdict;
        // check.text 0 stands for the source text and any other number is shown as a case, e.g. 2
        // gives 用例 2; the texts hold the source first, so more than one entry means cases were
        // compared too.
        const QString where = check.text == 0 ? QStringLiteral("源文本") : QStringLiteral("用例 %1").arg(check.text);
        // The original's failure is tested first, so when neither side runs the expression itself
        // is blamed; a translation failure shows its pointText when that is not empty, else its
        // message.
        if (check.originalProblem)
            verdict = QStringLiteral("验证：表达式本身没有运行：") + QString::fromStdString(check.originalProblem->message);
        else if (check.translationProblem)
            verdict = QStringLiteral("验证：%1 没有运行转换后的表达式：").arg(QString::fromStdString(conversion.flavor)) +
                      QString::fromStdString(check.translationProblem->pointText.empty() ? check.translationProblem->message
                                                                                         : check.translationProblem->pointText);
        else if (check.difference)
            verdict = QStringLiteral("验证：%1上结果不同，").arg(where) +
                      QString::fromStdString(engines::differenceText(*check.difference, "pcre2", conversion.flavor));
        else
            verdict = QStringLiteral("验证：在源文本%1上结果相同").arg(texts.size() > 1 ? QStringLiteral("和用例") : QString());
        QMetaObject::invokeMethod(
            panel,
            [panel, generation, lines, verdict]() mutable {
                // Quits when the panel was destroyed meanwhile or a newer click has started its
                // own check.
                if (!panel || generation != panel->m_generation)
                    return;
                lines.back() = verdict;
                panel->m_note->setText(lines.join(QLatin1Char('\n')));
                emit panel->verified();
            },
            Qt::QueuedConnection);
    });
}

} // namespace nimra::debugger
