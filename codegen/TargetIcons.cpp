/*
 * Paints each target's button icon at run time. lookOf gives a target its tile colour, ink colour
 * and short mark, and paintTile draws one square pixmap from that look at one size. targetIcon
 * paints the same look at five sizes into one QIcon, so Qt can choose the closest pixmap for each
 * place it is drawn.
 */
#include "codegen/TargetIcons.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace nimra::codegen {
namespace {

struct IconLook {
    QColor tile;
    QColor ink;
    QString mark;
};

IconLook lookOf(Target target)
{
    switch (target) {
    case Target::Java:
        return {QColor(0xE7, 0x6F, 0x00), Qt::white, QStringLiteral("J")};
    case Target::Python:
        return {QColor(0x37, 0x76, 0xAB), QColor(0xFF, 0xD4, 0x3B), QStringLiteral("Py")};
    case Target::Golang:
        return {QColor(0x00, 0xAD, 0xD8), Qt::white, QStringLiteral("Go")};
    case Target::Php:
        return {QColor(0x77, 0x7B, 0xB4), Qt::white, QStringLiteral("php")};
    case Target::Js:
        return {QColor(0xF7, 0xDF, 0x1E), QColor(0x32, 0x33, 0x30), QStringLiteral("JS")};
    case Target::CSharp:
        return {QColor(0x68, 0x21, 0x7A), Qt::white, QStringLiteral("C#")};
    case Target::Ruby:
        return {QColor(0xCC, 0x34, 0x2D), Qt::white, QStringLiteral("Rb")};
    case Target::E4a:
        return {QColor(0x3D, 0xDC, 0x84), QColor(0x07, 0x30, 0x42), QStringLiteral("E4A")};
    case Target::Eyuyan:
        return {QColor(0xC6, 0x28, 0x28), QColor(0xFF, 0xE0, 0x82), QStringLiteral("易")};
    }
    // Reached only for a value outside the enum, which gets a grey tile marked "?".
    return {Qt::gray, Qt::white, QStringLiteral("?")};
}

QPixmap paintTile(const IconLook& look, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);

    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // The half-pixel inset puts the 1-pixel antialiased border on pixel centres, so the pixmap's
    // edge does not clip it.
    const QRectF tile(0.5, 0.5, size - 1.0, size - 1.0);
    const qreal radius = size * 0.2;
    painter.setPen(QPen(look.tile.darker(130), 1.0));
    painter.setBrush(look.tile);
    painter.drawRoundedRect(tile, radius, radius);

    // A thin code bracket in the corner says "snippet" even where the mark is unfamiliar.
    painter.setPen(QPen(look.ink, size / 16.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath bracket;
    // The bracket is a small ">" near the bottom-right corner: at size 32, unit is 4 and the
    // points are (27.2, 21.6), (29.2, 24) and (27.2, 26.4).
    const qreal unit = size / 8.0;
    bracket.moveTo(size - unit * 1.2, size - unit * 2.6);
    bracket.lineTo(size - unit * 0.7, size - unit * 2.0);
    bracket.lineTo(size - unit * 1.2, size - unit * 1.4);
    // The path is open, and with no brush it is drawn as a stroke only.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(bracket);

    QFont font = painter.font();
    font.setBold(true);
    const int markLength = static_cast<int>(look.mark.size());
    // Longer marks get a smaller font. At size 32, "J" or "易" is 17 px, "Go" is 12 px, and "php"
    // or "E4A" is 10 px.
    font.setPixelSize(markLength <= 1 ? size * 11 / 20 : markLength == 2 ? size * 2 / 5 : size / 3);
    painter.setFont(font);
    painter.setPen(look.ink);
    // The text box is 90% of the height, which lifts the mark's centre slightly above the tile's
    // centre.
    painter.drawText(QRectF(0, 0, size, size * 0.9), Qt::AlignCenter, look.mark);
    return pixmap;
}

} // namespace

QIcon targetIcon(Target target)
{
    const IconLook look = lookOf(target);
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64})
        icon.addPixmap(paintTile(look, size));
    return icon;
}

} // namespace nimra::codegen
