#pragma once

namespace nimra::ui {

// The program's formats name Windows faces ("宋体" for the highlight, "微软雅黑"). On Linux
// they are sent to the Noto CJK faces, their nearest kin. Left to fontconfig alone, "宋体"
// became a Latin sans face, and Scintilla drew coloured words in it wider than it had laid
// them out: they ran into the characters beside them.
void substituteWindowsFaces();

} // namespace nimra::ui
