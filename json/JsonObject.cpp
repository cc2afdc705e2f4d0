#include "json/JsonObject.h"

#include "platform/TextCodec.h"
#include "json/JsonValidator.h"

#include <climits>
#include <cmath>
#include <cstdio>

namespace nimra::json {

namespace {

// Loaded into every new engine. The engine has JSON built in; what it lacks is the counting
// function and the two enumerable helpers on Object.prototype, which every for-in loop then
// yields after a value's own members (get__count starts at -2 and Keys strips them for that
// reason).
constexpr const char* kSupportScript =
    "function get__count(c){var i=-2;for(v in c)i++;return i}"
    "if(typeof Object.prototype.toJSONString!=='function'){"
    "Object.prototype.toJSONString=function(filter){return JSON.stringify(this,filter)};"
    "Object.prototype.parseJSON=function(filter){return JSON.parse(this,filter)}}";

std::string toEngine(const std::string& gbk)
{
    return text::gbkToUtf8(gbk);
}

std::string fromEngine(const std::string& utf8)
{
    return text::utf8ToGb18030(utf8);
}

std::string numberText(double number)
{
    char buffer[64];
    const int length = std::snprintf(buffer, sizeof buffer, "%.13g", number);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

// A value that is to become a string goes between single quotes. Escaping the characters that
// would end the literal or the line means the value is stored exactly as given and can never
// become script.
std::string quotedString(const std::string& utf8)
{
    std::string out = "'";
    out.reserve(utf8.size() + 2);
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\'':
            out += "\\'";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\0':
            out += "\\x00";
            break;
        default:
            // U+2028 and U+2029 end a line in script source too.
            if (c == '\xE2' && i + 2 < utf8.size() && utf8[i + 1] == '\x80' &&
                (utf8[i + 2] == '\xA8' || utf8[i + 2] == '\xA9')) {
                out += utf8[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
                i += 2;
            } else {
                out += c;
            }
        }
    }
    out += '\'';
    return out;
}

std::string valueText(const std::string& gbkValue, bool script)
{
    const std::string utf8 = toEngine(gbkValue);
    return script ? utf8 : quotedString(utf8);
}

// A decimal integer at the start of the text (after spaces, with an optional sign); 0 when
// there is none. Out-of-range values are clamped.
int leadingInteger(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
        ++i;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        value = INT_MAX;
    return static_cast<int>(value);
}

} // namespace

JsonObject::JsonObject(const JsonLimits& limits) : m_limits(limits)
{
    Init();
}

void JsonObject::Destroy()
{
    m_engine.reset();
}

JsonObject JsonObject::Copy() const
{
    return *this;
}

void JsonObject::Init()
{
    m_engine = ScriptEngine::create(m_limits);
    if (!m_engine)
        return;
    eval(kSupportScript, ReadAs::Nothing);
    eval("var " + m_root + "={}", ReadAs::Nothing);
}

bool JsonObject::Parse(const std::string& text)
{
    if (m_engine) {
        m_engine.reset();
        Init();
    }
    if (!m_engine)
        return false;
    eval("var " + m_root + "=null", ReadAs::Nothing);
    // The text comes from the network: it is checked to be plain JSON and handed to the
    // engine's JSON decoder, never run as script source.
    const std::string utf8 = toEngine(text);
    if (utf8.size() > m_limits.memoryBytes || !isStrictJson(utf8))
        return false;
    m_engine->decodeJsonInto(utf8, m_root.c_str());
    return eval("null !=" + m_root, ReadAs::Boolean).boolean;
}

std::string JsonObject::Stringify()
{
    return fromEngine(evalText("JSON.stringify(" + m_root + ")"));
}

void JsonObject::SetText(const std::string& key, const std::string& value, bool script)
{
    const std::string k = toEngine(key);
    if (script) {
        const std::string v = value.empty() ? std::string("{}") : toEngine(value);
        eval(m_root + "." + k + "= eval(" + v + ")", ReadAs::Nothing);
    } else {
        eval(m_root + "." + k + "=" + quotedString(toEngine(value)), ReadAs::Nothing);
    }
}

void JsonObject::SetValue(const std::string& key, const std::string& script)
{
    eval(m_root + "." + toEngine(key) + "= eval(" + toEngine(script) + ")", ReadAs::Nothing);
}

void JsonObject::SetNumber(const std::string& key, double number)
{
    eval(m_root + "." + toEngine(key) + "=" + numberText(number), ReadAs::Nothing);
}

double JsonObject::GetNumber(const std::string& key)
{
    return eval(m_root + "." + toEngine(key), ReadAs::Number).number;
}

std::string JsonObject::GetJson(const std::string& key)
{
    return fromEngine(evalText("JSON.stringify(" + m_root + "." + toEngine(key) + ")"));
}

std::string JsonObject::GetText(const std::string& path, bool asJson)
{
    const std::string e = bracketPath(toEngine(path));
    if (asJson)
        return fromEngine(evalText("JSON.stringify(" + e + ")"));
    if (!m_engine)
        return {};
    if (TypeOf(path) == kTypeNumber)
        return numberText(GetNumber(path));
    return fromEngine(evalText(e));
}

JsonObject JsonObject::GetChild(const std::string& path)
{
    return childFromJson(evalText("JSON.stringify(" + bracketPath(toEngine(path)) + ")"));
}

int JsonObject::Count(const std::string& path)
{
    const std::string e = path.empty() ? m_root : bracketPath(toEngine(path));
    const double count = eval("get__count(" + e + ")", ReadAs::Number).number;
    // The counting function gives -2 for null and undefined (nothing to enumerate, nothing to
    // subtract); a count is never negative.
    if (!(count > 0))
        return 0;
    return count >= INT_MAX ? INT_MAX : static_cast<int>(count);
}

void JsonObject::Push(const std::string& value, const std::string& path, bool script)
{
    const std::string e = dottedPath(toEngine(path));
    eval("if (Object.prototype.toString.call(" + e + ") != '[object Array]') { " + e +
             "=new Array();} " + e + ".push(" + valueText(value, script) + ")",
         ReadAs::Nothing);
}

JsonObject JsonObject::GetItemChild(int index, const std::string& path)
{
    const std::string e = dottedPath(toEngine(path));
    return childFromJson(evalText("JSON.stringify(" + e + "[" + std::to_string(index) + "])"));
}

std::string JsonObject::GetItemText(int index, const std::string& path, bool asJson)
{
    const std::string item = dottedPath(toEngine(path)) + "[" + std::to_string(index) + "]";
    return fromEngine(evalText(asJson ? "JSON.stringify(" + item + ")" : item));
}

void JsonObject::SetItem(int index, const std::string& value, bool script)
{
    eval(m_root + "[" + std::to_string(index) + "]=" + valueText(value, script), ReadAs::Nothing);
}

void JsonObject::RemoveAt(int index)
{
    eval(m_root + ".splice(" + std::to_string(index) + ",1)", ReadAs::Nothing);
}

void JsonObject::RemoveItem(const std::string& entry)
{
    const std::size_t open = entry.find('[');
    const std::string key = open == std::string::npos ? std::string() : entry.substr(0, open);
    std::string indexText;
    if (open != std::string::npos) {
        const std::size_t close = entry.find(']', open + 1);
        if (close != std::string::npos)
            indexText = entry.substr(open + 1, close - open - 1);
    }
    const int index = leadingInteger(indexText);

    const std::string json = GetText(key, true);
    JsonObject temporary(m_limits);
    temporary.Parse(json);
    temporary.RemoveAt(index);
    const std::string rest = temporary.Stringify();
    temporary.Destroy();
    SetValue(key, rest);
}

void JsonObject::Reset(int typeCode)
{
    if (typeCode == kTypeNull || typeCode == kTypeObject)
        eval("var " + m_root + "={}", ReadAs::Nothing);
    else if (typeCode == kTypeArray)
        eval("var " + m_root + "=new Array()", ReadAs::Nothing);
}

void JsonObject::SetRoot(const std::string& value, bool script)
{
    eval(m_root + "=" + valueText(value, script), ReadAs::Nothing);
}

bool JsonObject::Has(const std::string& key)
{
    return eval(m_root + "." + toEngine(key) + " !=null", ReadAs::Boolean).boolean;
}

int JsonObject::Keys(std::vector<std::string>& list, const std::string& path)
{
    const std::string e = dottedPath(toEngine(path));
    // The value's own members, backslashes and commas escaped, after their number: a name may
    // hold a comma or end in "toJSONString", and cutting a plain comma-joined text would split
    // or shorten it.
    const std::string names = evalText(
        "(function(o){var a=[],k;if(o==null)return '0:';o=Object(o);"
        "for(k in o)if(Object.prototype.hasOwnProperty.call(o,k))"
        "a.push(String(k).replace(/\\\\/g,'\\\\\\\\').replace(/,/g,'\\\\,'));"
        "return a.length+':'+a.join(',')})(" + e + ")");
    list.clear();
    const std::size_t colon = names.find(':');
    if (colon == std::string::npos)
        return 0;
    const int count = leadingInteger(names.substr(0, colon));
    std::string name;
    for (std::size_t i = colon + 1; count > 0 && i <= names.size(); ++i) {
        if (i == names.size() || names[i] == ',') {
            list.push_back(fromEngine(name));
            name.clear();
        } else if (names[i] == '\\' && i + 1 < names.size()) {
            name += names[++i];
        } else {
            name += names[i];
        }
    }
    return static_cast<int>(list.size());
}

int JsonObject::TypeOf(const std::string& path)
{
    const std::string e = dottedPath(toEngine(path));
    if (eval(e + "==null", ReadAs::Boolean).boolean)
        return kTypeNull;
    const std::string type = evalText("typeof (" + e + ")");
    if (type == "string")
        return kTypeString;
    if (type == "object")
        return GetText(path, true).starts_with('[') ? kTypeArray : kTypeObject;
    if (type == "number")
        return kTypeNumber;
    if (type == "boolean")
        return kTypeBoolean;
    return kTypeOther;
}

void JsonObject::Clear()
{
    eval(m_root + "={}", ReadAs::Nothing);
}

ScriptEngine::Value JsonObject::eval(const std::string& utf8Script, ReadAs readAs)
{
    if (!m_engine)
        return {};
    return m_engine->eval(utf8Script, readAs);
}

std::string JsonObject::evalText(const std::string& utf8Script)
{
    return eval(utf8Script, ReadAs::Text).text;
}

std::string JsonObject::bracketPath(const std::string& utf8Path) const
{
    return m_root + (utf8Path.starts_with('[') ? "" : ".") + utf8Path;
}

std::string JsonObject::dottedPath(const std::string& utf8Path) const
{
    return utf8Path.empty() ? m_root : m_root + "." + utf8Path;
}

JsonObject JsonObject::childFromJson(const std::string& utf8Json) const
{
    // The child gets an engine of its own, so it is independent of this object.
    JsonObject temporary(m_limits);
    temporary.Parse(fromEngine(utf8Json));
    JsonObject child = temporary.Copy();
    temporary.Destroy();
    return child;
}

} // namespace nimra::json
