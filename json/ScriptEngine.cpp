#include "json/ScriptEngine.h"

#include <duktape.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace nimra::json {

namespace {

constexpr std::size_t kHeader = sizeof(ScriptEngine::Block);
static_assert(kHeader % alignof(std::max_align_t) == 0);

void* dukAlloc(void* udata, duk_size_t size)
{
    return static_cast<ScriptEngine*>(udata)->allocate(size);
}

void* dukRealloc(void* udata, void* ptr, duk_size_t size)
{
    return static_cast<ScriptEngine*>(udata)->reallocate(ptr, size);
}

void dukFree(void* udata, void* ptr)
{
    static_cast<ScriptEngine*>(udata)->release(ptr);
}

void dukFatal(void* udata, const char* message)
{
    static_cast<ScriptEngine*>(udata)->fatal(message);
}

// Duktape keeps characters outside the BMP that came from \u escapes as two surrogates, each
// in three bytes (CESU-8); the rest of the program wants UTF-8. Lone surrogates stay as they
// are and become "?" in the GBK conversion.
std::string joinSurrogates(const char* data, std::size_t size)
{
    std::string out;
    out.reserve(size);
    const auto* s = reinterpret_cast<const unsigned char*>(data);
    std::size_t i = 0;
    while (i < size) {
        if (i + 6 <= size && s[i] == 0xED && (s[i + 1] & 0xF0) == 0xA0 && s[i + 3] == 0xED &&
            (s[i + 4] & 0xF0) == 0xB0 && (s[i + 2] & 0xC0) == 0x80 && (s[i + 5] & 0xC0) == 0x80) {
            const std::uint32_t high = 0xD000u | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
            const std::uint32_t low = 0xD000u | ((s[i + 4] & 0x3Fu) << 6) | (s[i + 5] & 0x3Fu);
            const std::uint32_t cp = 0x10000u + ((high - 0xD800u) << 10) + (low - 0xDC00u);
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
            i += 6;
        } else {
            out += static_cast<char>(s[i]);
            ++i;
        }
    }
    return out;
}

// Plain data only: an engine error leaves these frames with longjmp.
struct SafeCall {
    ScriptEngine::Body fn;
    void* arg;
};

duk_ret_t safeThunk(duk_context* ctx, void* udata)
{
    auto* call = static_cast<SafeCall*>(udata);
    return call->fn(ctx, call->arg);
}

struct EvalCall {
    const char* source;
    std::size_t sourceSize;
    ScriptEngine::ReadAs readAs;
    const char* text;
    std::size_t textSize;
    double number;
    bool boolean;
};

int evalBody(duk_context* ctx, void* arg)
{
    auto* call = static_cast<EvalCall*>(arg);
    duk_eval_lstring(ctx, call->source, call->sourceSize);
    const bool empty = duk_is_null_or_undefined(ctx, -1);
    switch (call->readAs) {
    case ScriptEngine::ReadAs::Nothing:
        break;
    case ScriptEngine::ReadAs::Text:
        if (!empty) {
            duk_size_t size = 0;
            // The string stays on the value stack after the call, so the pointer stays valid
            // until the next call clears the stack.
            call->text = duk_to_lstring(ctx, -1, &size);
            call->textSize = size;
        }
        break;
    case ScriptEngine::ReadAs::Number:
        if (!empty) {
            const double number = duk_to_number(ctx, -1);
            call->number = std::isnan(number) ? 0.0 : number;
        }
        break;
    case ScriptEngine::ReadAs::Boolean:
        call->boolean = !empty && duk_to_boolean(ctx, -1);
        break;
    }
    return 1;
}

struct DecodeCall {
    const char* json;
    std::size_t size;
    const char* name;
};

int decodeBody(duk_context* ctx, void* arg)
{
    auto* call = static_cast<DecodeCall*>(arg);
    duk_push_global_object(ctx);
    duk_push_lstring(ctx, call->json, call->size);
    duk_json_decode(ctx, -1);
    duk_put_prop_string(ctx, -2, call->name);
    return 0;
}

} // namespace

} // namespace nimra::json

#if defined(NIMRA_JSON_EXEC_TIMEOUT)
// The engine's execution-timeout hook (named in our build of its config). Called now and then
// while bytecode runs; a true answer makes the engine throw until the script is unwound.
extern "C" int nimra_json_exec_timeout_check(void* udata)
{
    return udata != nullptr && static_cast<nimra::json::ScriptEngine*>(udata)->pastDeadline();
}
#endif

namespace nimra::json {

ScriptEngine::ScriptEngine(const JsonLimits& limits) : m_limits(limits) {}

bool ScriptEngine::boundsTime()
{
#if defined(NIMRA_JSON_EXEC_TIMEOUT)
    return true;
#else
    return false;
#endif
}

std::shared_ptr<ScriptEngine> ScriptEngine::create(const JsonLimits& limits)
{
    std::shared_ptr<ScriptEngine> engine(new ScriptEngine(limits));
    std::jmp_buf recovery;
    engine->m_recovery = &recovery;
    duk_context* volatile ctx = nullptr;
    if (setjmp(recovery) == 0) {
        ctx = duk_create_heap(dukAlloc, dukRealloc, dukFree, engine.get(), dukFatal);
    } else {
        ctx = nullptr;
        engine->m_broken = true; // whatever the half-made heap holds is freed from the list
    }
    engine->m_recovery = nullptr;
    if (ctx == nullptr)
        return {};
    engine->m_ctx = ctx;
    return engine;
}

ScriptEngine::~ScriptEngine()
{
    if (m_ctx != nullptr && !m_broken) {
        // Finalizers run here; they get the same time limit as any script.
        std::jmp_buf recovery;
        m_recovery = &recovery;
        m_deadline = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(m_limits.scriptMilliseconds);
        m_deadlineArmed = true;
        if (setjmp(recovery) == 0)
            duk_destroy_heap(m_ctx);
        m_recovery = nullptr;
    }
    m_ctx = nullptr;
    // Nothing is left after a clean destruction; a broken heap is freed here without the
    // engine.
    while (m_blocks.next != &m_blocks) {
        Block* block = m_blocks.next;
        unlink(block);
        std::free(block);
    }
    m_used = 0;
}

bool ScriptEngine::guarded(Body fn, void* arg, bool prot)
{
    if (m_ctx == nullptr || m_broken)
        return false;
    std::jmp_buf recovery;
    std::jmp_buf* volatile outer = m_recovery;
    m_recovery = &recovery;
    volatile bool ok = false;
    m_timedOut = false;
    m_deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_limits.scriptMilliseconds);
    m_deadlineArmed = true;
    if (setjmp(recovery) == 0) {
        duk_set_top(m_ctx, 0);
        if (prot) {
            SafeCall call{fn, arg};
            ok = duk_safe_call(m_ctx, safeThunk, &call, 0, 1) == DUK_EXEC_SUCCESS;
        } else {
            fn(m_ctx, arg);
            ok = true;
        }
    } else {
        // A fatal error: the heap's state is unknown, so it is left alone from now on.
        m_broken = true;
        ok = false;
    }
    m_deadlineArmed = false;
    m_recovery = outer;
    return ok;
}

bool ScriptEngine::run(Body fn, void* arg)
{
    return guarded(fn, arg, true);
}

bool ScriptEngine::runUnprotected(Body fn, void* arg)
{
    return guarded(fn, arg, false);
}

ScriptEngine::Value ScriptEngine::eval(std::string_view script, ReadAs readAs)
{
    EvalCall call{script.data(), script.size(), readAs, nullptr, 0, 0.0, false};
    Value value;
    if (!guarded(evalBody, &call, true))
        return value;
    value.ok = true;
    if (call.text != nullptr)
        value.text = joinSurrogates(call.text, call.textSize);
    value.number = call.number;
    value.boolean = call.boolean;
    return value;
}

bool ScriptEngine::decodeJsonInto(std::string_view json, const char* name)
{
    DecodeCall call{json.data(), json.size(), name};
    return guarded(decodeBody, &call, true);
}

void ScriptEngine::link(Block* block)
{
    block->prev = &m_blocks;
    block->next = m_blocks.next;
    m_blocks.next->prev = block;
    m_blocks.next = block;
}

void ScriptEngine::unlink(Block* block)
{
    block->prev->next = block->next;
    block->next->prev = block->prev;
}

void* ScriptEngine::allocate(std::size_t size)
{
    if (size > m_limits.memoryBytes || m_used + size + kHeader > m_limits.memoryBytes)
        return nullptr;
    auto* block = static_cast<Block*>(std::malloc(kHeader + size));
    if (block == nullptr)
        return nullptr;
    block->size = size;
    link(block);
    m_used += kHeader + size;
    return block + 1;
}

void* ScriptEngine::reallocate(void* ptr, std::size_t size)
{
    if (ptr == nullptr)
        return allocate(size);
    Block* block = static_cast<Block*>(ptr) - 1;
    const std::size_t old = block->size;
    if (size > old &&
        (size - old > m_limits.memoryBytes || m_used + (size - old) > m_limits.memoryBytes))
        return nullptr; // the old block stays valid, as realloc promises
    unlink(block);
    auto* moved = static_cast<Block*>(std::realloc(block, kHeader + size));
    if (moved == nullptr) {
        link(block);
        return nullptr;
    }
    moved->size = size;
    link(moved);
    m_used = m_used - old + size;
    return moved + 1;
}

void ScriptEngine::release(void* ptr)
{
    if (ptr == nullptr)
        return;
    Block* block = static_cast<Block*>(ptr) - 1;
    unlink(block);
    m_used -= kHeader + block->size;
    std::free(block);
}

void ScriptEngine::fatal(const char* /*message*/)
{
    // Every call into the engine, heap creation and destruction included, sets a recovery
    // point first, so this always finds one.
    if (m_recovery != nullptr)
        std::longjmp(*m_recovery, 1);
    std::abort();
}

bool ScriptEngine::pastDeadline()
{
    if (!m_deadlineArmed)
        return false;
    if (std::chrono::steady_clock::now() < m_deadline)
        return false;
    m_timedOut = true;
    return true;
}

} // namespace nimra::json
