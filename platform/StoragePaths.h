#pragma once

#include <string>

namespace nimra::paths {

// The folder that holds the program's state files: ReStr under the user's configuration
// folder ($XDG_CONFIG_HOME, or ~/.config when that is not set).
std::string storageFolder();
std::string expressionFile(); // ReData.ini
std::string sourceTextFile(); // ReStd.ini

} // namespace nimra::paths
