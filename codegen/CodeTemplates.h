#pragma once

#include <array>
#include <string>
#include <string_view>

// The nine targets of the code generator and their fixed snippet templates. Plain C++: texts are
// UTF-8 here and become GBK only where a byte count is asked for.
namespace nimra::codegen {

enum class Target { Java, Python, Golang, Php, Js, CSharp, Ruby, E4a, Eyuyan };

inline constexpr std::array<Target, 9> kAllTargets = {Target::Java, Target::Python, Target::Golang,
                                                      Target::Php,  Target::Js,     Target::CSharp,
                                                      Target::Ruby, Target::E4a,    Target::Eyuyan};

// The placeholder of the eight plain templates, and of 易语言, whose template also uses the bare
// words 正则表达式 in its own code; only the longer name is replaced there.
inline constexpr std::string_view kPlaceholder = "正则表达式";
inline constexpr std::string_view kEyuyanPlaceholder = "正则表达式_替换";

struct TargetInfo {
    Target target;
    std::string_view caption; // the button's caption, also the target's name in the message
    std::string_view placeholder;
    int left; // the button's place in the generator window
    int top;
};

const TargetInfo& targetInfo(Target target);

// The template with its lines joined by "\r\n", exactly as the snippet starts out.
const std::string& templateText(Target target);

} // namespace nimra::codegen
