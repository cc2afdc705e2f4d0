/*
 * Builds the state-file paths from the environment on each call: a relative XDG_CONFIG_HOME is
 * ignored, and an unset or empty HOME falls back to the password entry, then /tmp.
 */
#include "StoragePaths.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace nimra::paths {

std::string storageFolder()
{
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* pw = ::getpwuid(::getuid());
            home = pw ? pw->pw_dir : "/tmp";
        }
        base = std::string(home) + "/.config";
    }
    return base + "/ReStr";
}

std::string expressionFile() { return storageFolder() + "/ReData.ini"; }
std::string sourceTextFile() { return storageFolder() + "/ReStd.ini"; }

} // namespace nimra::paths
