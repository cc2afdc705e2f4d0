/*
 * Maps each flavor to its table entry, says whether it can run on this machine, and builds its
 * engine. Python, JavaScript, Java, Go and Ruby go through a HelperEngine with that flavor's
 * launch; RE2 and PHP are built in-process and so always count as available. Callers should check
 * flavorAvailable before makeEngine, since it builds a helper engine without checking its files.
 */
#include "engines/Engine.h"

#include "engines/HelperEngine.h"
#include "engines/Pcre2NativeEngine.h"
#include "engines/Re2Engine.h"

namespace nimra::engines {

const std::vector<FlavorInfo>& flavors()
{
    // A function-local static, built once on first call; the order here is the order callers of
    // flavors() see.
    static const std::vector<FlavorInfo> all{
        {Flavor::Python, "Python", "python3"},
        {Flavor::JavaScript, "JavaScript", "nodejs"},
        {Flavor::Java, "Java", "default-jre-headless"},
        {Flavor::Re2, "RE2", "libre2-9"},
        {Flavor::Go, "Go", "golang-go"},
        {Flavor::Ruby, "Ruby", "ruby"},
        {Flavor::Php, "PHP", "libpcre2-8-0"},
    };
    return all;
}

const FlavorInfo& flavorInfo(Flavor flavor)
{
    for (const auto& info : flavors())
        if (info.flavor == flavor)
            return info;
    // With no matching entry, the first entry (Python) is returned rather than failing.
    return flavors().front();
}

bool flavorAvailable(Flavor flavor)
{
    switch (flavor) {
    case Flavor::Python:
        return !findRuntime("python3").empty() && !findHelperScript("nimra_python.py").empty();
    case Flavor::JavaScript:
        return !findRuntime("node").empty() && !findHelperScript("nimra_node.js").empty();
    case Flavor::Java:
        return !findRuntime("java").empty() && !findHelperScript("nimra_java.jar").empty();
    case Flavor::Re2:
        return true;
    case Flavor::Go: {
        // Go's helper is looked up as a script, then that found path is itself checked as a
        // runtime.
        const std::string helper = findHelperScript("nimra_go");
        return !helper.empty() && !findRuntime(helper).empty();
    }
    case Flavor::Ruby:
        return !findRuntime("ruby").empty() && !findHelperScript("nimra_ruby.rb").empty();
    case Flavor::Php:
        return true;
    }
    // Reached only for a value outside the listed cases.
    return false;
}

std::unique_ptr<Engine> makeEngine(Flavor flavor)
{
    switch (flavor) {
    case Flavor::Python:
        return std::make_unique<HelperEngine>(pythonHelperLaunch());
    case Flavor::JavaScript:
        return std::make_unique<HelperEngine>(nodeHelperLaunch());
    case Flavor::Java:
        return std::make_unique<HelperEngine>(javaHelperLaunch());
    case Flavor::Re2:
        return std::make_unique<Re2Engine>();
    case Flavor::Go:
        return std::make_unique<HelperEngine>(goHelperLaunch());
    case Flavor::Ruby:
        return std::make_unique<HelperEngine>(rubyHelperLaunch());
    case Flavor::Php:
        return std::make_unique<Pcre2NativeEngine>();
    }
    return nullptr;
}

} // namespace nimra::engines
