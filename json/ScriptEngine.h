#pragma once

#include <chrono>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct duk_hthread;

namespace nimra::json {

// Bounds of one engine heap. The defaults are far above what a manifest needs and far below
// what would hurt the program.
struct JsonLimits {
    std::size_t memoryBytes = 32u * 1024u * 1024u;
    std::uint32_t scriptMilliseconds = 3000;
};

// One Duktape heap with a memory cap, a time limit per call and a fatal handler that never
// ends the process. Every call into the engine goes through here; no Duktape error or fatal
// error leaves this class. A heap that hit a fatal error is marked broken and never entered
// again (its state is unknown): every later call fails, and at the end its memory is handed
// back block by block through the allocator's own list, without the engine.
class ScriptEngine {
public:
    enum class ReadAs { Nothing, Text, Number, Boolean };

    // Result of one Eval. `ok` is false when the script was rejected, threw, ran out of time or
    // memory, or the engine is broken; the other fields then hold the empty values.
    struct Value {
        bool ok = false;
        std::string text; // UTF-8 (with surrogate pairs joined)
        double number = 0;
        bool boolean = false;
    };

    // Nothing when the heap cannot be created within the limits.
    static std::shared_ptr<ScriptEngine> create(const JsonLimits& limits);
    ~ScriptEngine();
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    // Runs a UTF-8 script text like a global eval (statements allowed) and reads its completion
    // value. undefined and null read as empty text and 0.
    Value eval(std::string_view script, ReadAs readAs);

    // Decodes a JSON text with the engine's own decoder (never as script source) and stores
    // the value in the global variable `name`. False when the decoder refuses it.
    bool decodeJsonInto(std::string_view json, const char* name);

    // Runs fn(ctx, arg) in a protected call under the memory and time limits. Errors and fatal
    // errors inside fn make the result false. fn must keep no object with a destructor alive
    // across engine calls (an engine error unwinds with longjmp).
    using Body = int (*)(duk_hthread* ctx, void* arg);
    bool run(Body fn, void* arg);

    // Like run, but outside any protected call: an uncaught error goes to the fatal handler.
    // Exists so the fatal path can be exercised.
    bool runUnprotected(Body fn, void* arg);

    // Whether this build of the engine stops scripts at the time limit (the shared library
    // cannot; see json/CMakeLists.txt).
    static bool boundsTime();

    bool broken() const { return m_broken; }
    bool lastCallTimedOut() const { return m_timedOut; }
    std::size_t memoryInUse() const { return m_used; }
    const JsonLimits& limits() const { return m_limits; }

    // Called by the engine's allocator, fatal handler and timeout hook.
    void* allocate(std::size_t size);
    void* reallocate(void* ptr, std::size_t size);
    void release(void* ptr);
    [[noreturn]] void fatal(const char* message);
    bool pastDeadline();

    // In front of every block the heap holds: the list of live blocks lets a broken heap be
    // freed without the engine's help, and the size feeds the cap.
    struct alignas(alignof(std::max_align_t)) Block {
        Block* prev;
        Block* next;
        std::size_t size;
    };

private:
    explicit ScriptEngine(const JsonLimits& limits);
    void link(Block* block);
    void unlink(Block* block);
    bool guarded(Body fn, void* arg, bool prot);

    JsonLimits m_limits;
    duk_hthread* m_ctx = nullptr;
    std::size_t m_used = 0;
    bool m_broken = false;
    bool m_timedOut = false;
    bool m_deadlineArmed = false;
    std::chrono::steady_clock::time_point m_deadline{};
    std::jmp_buf* m_recovery = nullptr;
    Block m_blocks{&m_blocks, &m_blocks, 0}; // sentinel of the circular list of live blocks
};

} // namespace nimra::json
