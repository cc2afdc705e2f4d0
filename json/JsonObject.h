#pragma once

#include "json/ScriptEngine.h"

#include <memory>
#include <string>
#include <vector>

namespace nimra::json {

// Type codes of TypeOf and Reset. 3 is never produced.
enum TypeCode : int {
    kTypeOther = -1, // anything else, or the test failed
    kTypeNull = 0,   // null, or absent
    kTypeBoolean = 1,
    kTypeNumber = 2,
    kTypeObject = 4,
    kTypeArray = 5,
    kTypeString = 6,
};

// One JSON document, held as the global variable "da" of a JavaScript engine and read and
// changed by path. Every operation builds a short script text and runs it; a text the engine
// rejects, or that throws, runs out of time or out of memory, gives the empty value of its
// kind (empty text, 0, false) and leaves the document as it was.
//
// Texts crossing the object are GBK (GB18030 on the way out, so nothing is lost). Keys and
// paths are pasted into the scripts as they are ("a.b", "list[2]"): making them valid is the
// caller's duty. Values meant to become strings (the script flag clear) are quoted and escaped,
// so any text is stored exactly.
//
// Copies (the copy constructor, Copy) share the engine: a change through one is seen through
// the other. The engine ends with its last reference. An object and its engine belong to the
// thread that created them.
class JsonObject {
public:
    explicit JsonObject(const JsonLimits& limits = {});

    // Releases this object's engine reference; afterwards every operation gives its empty value
    // until Init or Parse starts a new engine.
    void Destroy();
    JsonObject Copy() const;
    // Starts a fresh engine with the support script and an empty object as the root.
    void Init();
    // Standard JSON only: any other text (script expressions included) gives false and leaves
    // the root null. The engine is always started afresh, so earlier contents are gone.
    bool Parse(const std::string& text);
    std::string Stringify();
    void SetText(const std::string& key, const std::string& value, bool script = false);
    void SetValue(const std::string& key, const std::string& script);
    void SetNumber(const std::string& key, double number);
    double GetNumber(const std::string& key);
    std::string GetJson(const std::string& key);
    // Flag clear: a number as "%.13g", anything else as the engine's text of it.
    // Flag set: the value as JSON text.
    std::string GetText(const std::string& path, bool asJson = false);
    JsonObject GetChild(const std::string& path);
    int Count(const std::string& path = {});
    void Push(const std::string& value, const std::string& path = {}, bool script = false);
    JsonObject GetItemChild(int index, const std::string& path = {});
    std::string GetItemText(int index, const std::string& path = {}, bool asJson = false);
    void SetItem(int index, const std::string& value, bool script = false);
    void RemoveAt(int index);
    // entry is key[index].
    void RemoveItem(const std::string& entry);
    void Reset(int typeCode);
    void SetRoot(const std::string& value, bool script = false);
    bool Has(const std::string& key);
    // Replaces list by the names of the value's own members, in order; returns their number.
    int Keys(std::vector<std::string>& list, const std::string& path = {});
    int TypeOf(const std::string& path = {});
    void Clear();

    bool hasEngine() const { return m_engine != nullptr; }
    const std::string& rootName() const { return m_root; }
    // The engine, for tests and diagnostics; null when there is none.
    ScriptEngine* engine() const { return m_engine.get(); }

private:
    using ReadAs = ScriptEngine::ReadAs;
    ScriptEngine::Value eval(const std::string& utf8Script, ReadAs readAs);
    std::string evalText(const std::string& utf8Script);
    // Bracket-aware path expression: no "." before a path that starts with "[".
    std::string bracketPath(const std::string& utf8Path) const;
    // Dotted path expression: the root alone for an empty path.
    std::string dottedPath(const std::string& utf8Path) const;
    JsonObject childFromJson(const std::string& utf8Json) const;

    std::string m_root = "da";
    JsonLimits m_limits;
    std::shared_ptr<ScriptEngine> m_engine;
};

} // namespace nimra::json
