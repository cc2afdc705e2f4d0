/*
 * Draws each toolbar icon at run time as a rounded coloured square carrying a bold white glyph,
 * with one colour and glyph for each kind. makeIcon renders the same picture at 16, 24 and 32
 * pixels and adds all three to one QIcon, so Qt can pick the nearest size.
 */
#include "Icons.h"

#include <QPainter>
#include <QPixmap>

namespace nimra::ui {
namespace {

struct Look {
    QColor colour;
    QString glyph;
};

Look lookOf(IconKind kind)
{
    switch (kind) {
    case IconKind::Run: return {QColor(0x2e, 0x9d, 0x4f), QStringLiteral("▶")};
    case IconKind::Busy: return {QColor(0xe0, 0x8e, 0x0b), QStringLiteral("…")};
    case IconKind::Code: return {QColor(0x3b, 0x6e, 0xc9), QStringLiteral("</>")};
    case IconKind::Global: return {QColor(0x16, 0x8a, 0x9e), QStringLiteral("g")};
    case IconKind::Multiline: return {QColor(0x7a, 0x4f, 0xc2), QStringLiteral("m")};
    case IconKind::IgnoreCase: return {QColor(0xc2, 0x4f, 0x8a), QStringLiteral("Aa")};
    case IconKind::Clear: return {QColor(0xc9, 0x3b, 0x3b), QStringLiteral("✕")};
    case IconKind::Captures: return {QColor(0xd4, 0x6b, 0x08), QStringLiteral("◉")};
    case IconKind::About: return {QColor(0x5f, 0x6b, 0x7a), QStringLiteral("i")};
    case IconKind::Debugger: return {QColor(0x2a, 0x7f, 0x62), QStringLiteral("?")};
    }
    // A value outside the listed kinds gets a gray square with no glyph.
    return {Qt::gray, QString()};
}

} // namespace

QIcon makeIcon(IconKind kind)
{
    const Look look = lookOf(kind);
    QIcon icon;
    for (int size : {16, 24, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(look.colour);
        // The square is inset by half a pixel, and its corner radius is a fifth of the side: 3.2
        // at 16 pixels.
        painter.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 5.0, size / 5.0);
        QFont font = painter.font();
        font.setBold(true);
        // A glyph of more than one character gets a smaller face so it fits. At 32 pixels, "Aa" or
        // "</>" is drawn at 14 pixels, while a single character such as "…" is drawn at 21.
        font.setPixelSize(look.glyph.size() > 1 ? size * 9 / 20 : size * 2 / 3);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, look.glyph);
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace nimra::ui
