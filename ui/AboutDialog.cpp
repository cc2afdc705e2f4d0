#include "ui/AboutDialog.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QUrl>

namespace nimra::ui {

namespace {

// The designed box, grown about its centre only when the face actually used cannot show the
// text inside it: a cut-off product name is worse than a box a few pixels wider.
QRect fitAround(const QRect& designed, const QFontMetrics& metrics, const QString& text)
{
    const int width = qMax(designed.width(), metrics.horizontalAdvance(text) + 2);
    const int height = qMax(designed.height(), metrics.height());
    return {designed.left() - (width - designed.width()) / 2,
            designed.top() - (height - designed.height()) / 2, width, height};
}

} // namespace

QUrl feedbackUrlFor(const QString& configured, const QString& programFolder)
{
    const QUrl page(configured.trimmed(), QUrl::StrictMode);
    if (page.isValid() && !page.host().isEmpty() &&
        (page.scheme() == QLatin1String("https") || page.scheme() == QLatin1String("http")))
        return page;
    const QString installed =
        QDir::cleanPath(programFolder + QStringLiteral("/../../share/nimra-regex/README.md"));
    if (QFileInfo::exists(installed))
        return QUrl::fromLocalFile(installed);
#ifdef NIMRA_SOURCE_README
    const QString source = QString::fromUtf8(NIMRA_SOURCE_README);
    if (QFileInfo::exists(source))
        return QUrl::fromLocalFile(source);
#endif
    return QUrl::fromLocalFile(installed);
}

QUrl feedbackUrl()
{
    return feedbackUrlFor(QString::fromUtf8(NIMRA_FEEDBACK_URL), QCoreApplication::applicationDirPath());
}

AboutDialog::AboutDialog(QWidget* owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("关于"));
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(282, 218);

    // Created first so that every label lies above it.
    auto* background = new QFrame(this);
    background->setObjectName(QStringLiteral("外形框1"));
    background->setFrameShape(QFrame::NoFrame);
    background->setGeometry(0, 0, 328, 312);
    QPalette backgroundPalette = background->palette();
    backgroundPalette.setColor(QPalette::Window, Qt::white);
    background->setPalette(backgroundPalette);
    background->setAutoFillBackground(true);

    addLabel("标签1", QStringLiteral("NIMRA Sondex"), QString(), 16, true, {84, 16, 107, 22});
    addLabel("标签2", QStringLiteral("5.1.0    2019/07/23  09:53"), QString(), 10, false,
             {74, 44, 128, 14});

    const QUrl feedbackAddress = feedbackUrl();
    QLabel* feedback = addLabel("超级链接框_反馈", QStringLiteral("建议反馈"),
                                feedbackAddress.toString(), 14, false, {95, 105, 86, 23});
    // The address is the one chosen here, not the label's text, so nothing a rich-text label
    // might rewrite can send the browser elsewhere.
    connect(feedback, &QLabel::linkActivated, this,
            [feedbackAddress] { QDesktopServices::openUrl(feedbackAddress); });

    // The tutorial link has no address: it looks like a link, and clicking it opens nothing.
    addLabel("超级链接框", QStringLiteral("正则表达式教程"), QStringLiteral("#"), 14, false,
             {82, 131, 112, 24});
}

void AboutDialog::showFor(QWidget* owner)
{
    AboutDialog dialog(owner);
    dialog.exec();
}

QLabel* AboutDialog::addLabel(const char* name, const QString& caption, const QString& href,
                              int pixelSize, bool bold, const QRect& designed)
{
    auto* label = new QLabel(this);
    label->setObjectName(QString::fromUtf8(name));
    QFont font;
    // Without 微软雅黑 the system's default face is much wider for Latin text; Noto Sans CJK
    // is the face the program ships with for Chinese text and is close to it.
    font.setFamilies({QStringLiteral("微软雅黑"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    label->setOpenExternalLinks(false);
    if (href.isNull()) {
        label->setTextFormat(Qt::PlainText);
        label->setText(caption);
    } else {
        // Rich text with an anchor, so the label looks and hovers like a link.
        label->setTextFormat(Qt::RichText);
        label->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                           .arg(href.toHtmlEscaped(), caption.toHtmlEscaped()));
    }
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(fitAround(designed, QFontMetrics(font), caption));
    return label;
}

} // namespace nimra::ui
