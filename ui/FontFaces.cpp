#include "FontFaces.h"

#include <QFont>
#include <QString>
#include <QStringList>

namespace nimra::ui {

void substituteWindowsFaces()
{
    // 宋体 is a Song (Ming) face: the serif CJK face first, the sans one where only it is there.
    QFont::insertSubstitutions(QStringLiteral("宋体"),
                               {QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC")});
    QFont::insertSubstitution(QStringLiteral("微软雅黑"), QStringLiteral("Noto Sans CJK SC"));
}

} // namespace nimra::ui
