#pragma once

#include "codegen/CodeTemplates.h"

#include <QIcon>

namespace nimra::codegen {

// The picture of a target's button, painted at run time so that the program carries no image
// files: a rounded tile in the language's usual colour with its short mark.
QIcon targetIcon(Target target);

} // namespace nimra::codegen
