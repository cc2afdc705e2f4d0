#include "dialect/ExpressionCheck.h"

#include "dialect/Dialect.h"
#include "dialect/JsTranslation.h"

#include <algorithm>

#include <memory>

namespace nimra::regex {

namespace {

struct CompileContextDeleter {
    void operator()(pcre2_compile_context* c) const { pcre2_compile_context_free(c); }
};

} // namespace

CompileCheck checkCompile(std::string_view pattern, bool caseSensitive, bool multiline)
{
    // Searches and compile checks share the dialect, so a check never disagrees with a run.
    const std::unique_ptr<pcre2_compile_context, CompileContextDeleter> context(dialectContext());
    if (!context)
        return {false, PCRE2_ERROR_HEAP_FAILED, 0};
    // Line terminators change what the translation writes, never whether it compiles.
    const JsTranslation translated = translateJavaScript(pattern, multiline);
    CompileCheck check;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.text.data()), translated.text.size(),
                      dialectOptions(caseSensitive, multiline), &check.errorCode, &errorOffset, context.get());
    check.ok = code != nullptr;
    pcre2_code_free(code);
    if (check.ok)
        check.errorCode = 0;
    else
        check.errorOffset = std::min(translated.userOffset(errorOffset), pattern.size());
    return check;
}

void checkWithPcre2(ExpressionTree& tree, const DialectOptions& options)
{
    // The options every run compiles with (the text read here is PCRE2's: the user's expression,
    // or what the JavaScript translation made of it).
    static thread_local std::unique_ptr<pcre2_compile_context, CompileContextDeleter> context(dialectContext());
    if (!context) {
        tree.ok = false;
        tree.errorCode = PCRE2_ERROR_NOMEMORY;
        tree.errorMessage = "no memory";
        return;
    }
    const uint32_t flags = dialectOptions(!options.caseless, options.multiline);
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(tree.pattern.data()), tree.pattern.size(), flags,
                      &errorCode, &errorOffset, context.get());
    if (code) {
        tree.ok = true;
        pcre2_code_free(code);
        return;
    }
    tree.ok = false;
    tree.errorCode = errorCode;
    tree.errorOffset = errorOffset;
    PCRE2_UCHAR message[256];
    if (pcre2_get_error_message(errorCode, message, sizeof message) >= 0)
        tree.errorMessage = reinterpret_cast<const char*>(message);
}

ExpressionTree readExpression(std::string_view pattern, const DialectOptions& options)
{
    ExpressionTree tree = parseExpression(pattern, options.reading);
    if (options.reading != EscapeReading::JavaScript) {
        checkWithPcre2(tree, options);
        return tree;
    }
    // Read the program's way, the expression is what the program's engine compiles: its
    // translation.
    const CompileCheck check = checkCompile(pattern, !options.caseless, options.multiline);
    tree.ok = check.ok;
    tree.errorCode = check.errorCode;
    tree.errorOffset = check.errorOffset;
    PCRE2_UCHAR message[256];
    if (!check.ok && pcre2_get_error_message(check.errorCode, message, sizeof message) >= 0)
        tree.errorMessage = reinterpret_cast<const char*>(message);
    return tree;
}

} // namespace nimra::regex
