// JsonObject::Parse over any bytes, then the reads the update check makes and a walk over the
// document's members; a document that parses survives Stringify and Parse unchanged.
#include "FuzzInput.h"

#include "json/JsonObject.h"

using nimra::fuzz::check;
namespace json = nimra::json;

namespace {

// Keys and paths are pasted into scripts as they are; only plain names are read by name.
bool isPlainName(const std::string& s)
{
    if (s.empty() || s.size() > 64)
        return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
        if (!letter && !(i > 0 && c >= '0' && c <= '9'))
            return false;
    }
    return true;
}

json::JsonLimits fuzzLimits()
{
    json::JsonLimits limits;
    limits.memoryBytes = 16u * 1024u * 1024u;
    limits.scriptMilliseconds = 2000;
    return limits;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    json::JsonObject doc(fuzzLimits());
    const bool parsed = doc.Parse(text);

    // What the update check reads, parsed or not.
    doc.GetText("version");
    doc.GetText("url");
    doc.Has("name");
    if (!parsed) {
        check(doc.TypeOf() == json::kTypeNull, "a refused text leaves the root null");
        return 0;
    }

    const int type = doc.TypeOf();
    const int count = doc.Count();
    std::vector<std::string> keys;
    const int keyCount = doc.Keys(keys);
    check(keyCount == static_cast<int>(keys.size()), "Keys counts what it lists");
    for (std::size_t i = 0; i < keys.size() && i < 16; ++i) {
        if (!isPlainName(keys[i]))
            continue;
        // Has means "there and not null".
        check(type != json::kTypeObject || doc.TypeOf(keys[i]) == json::kTypeNull || doc.Has(keys[i]),
              "every listed key is there");
        doc.GetText(keys[i]);
        doc.GetText(keys[i], true);
        doc.TypeOf(keys[i]);
        doc.GetNumber(keys[i]);
        doc.GetChild(keys[i]).Stringify();
    }
    if (type == json::kTypeArray) {
        for (int i = 0; i < count && i < 16; ++i) {
            doc.GetItemText(i);
            doc.GetItemText(i, {}, true);
            doc.GetItemChild(i).TypeOf();
        }
    }

    const std::string once = doc.Stringify();
    json::JsonObject again(fuzzLimits());
    check(again.Parse(once), "a stringified document parses");
    check(again.Stringify() == once, "stringify and parse change nothing");
    return 0;
}
