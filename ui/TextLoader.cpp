#include "TextLoader.h"

#include <cstddef>

// The editor component's document-loader interface (three virtual calls), as its loader
// request hands it out. QScintilla does not ship the header that declares it, so it is
// declared here exactly as the library declares it: same name in the global namespace, same
// functions in the same order. A look-alike class under another name would work by accident
// only: calling through it is undefined behaviour, and UBSan's type check reports it.
class ILoader {
public:
    virtual int Release() = 0;
    virtual int AddData(const char* data, std::ptrdiff_t length) = 0;
    virtual void* ConvertToDocument() = 0;
};

namespace nimra::ui {
namespace {
// TextLoader::Api stays an opaque handle; this is the only place that knows what it is.
template <typename Handle>
ILoader* loader(Handle* api)
{
    return reinterpret_cast<ILoader*>(api);
}
} // namespace

TextLoader::~TextLoader()
{
    if (m_loader)
        loader(m_loader)->Release();
}

bool TextLoader::append(std::string_view bytes)
{
    if (!m_loader || bytes.empty())
        return m_loader != nullptr;
    // Status 0 is "ok"; anything else means the document could not take the bytes.
    if (loader(m_loader)->AddData(bytes.data(), static_cast<std::ptrdiff_t>(bytes.size())) != 0)
        return false;
    m_size += bytes.size();
    // Counted here, beside the window, so that adopting needs no pass over the text.
    m_longestLine.feed(bytes);
    return true;
}

void* TextLoader::takeDocument()
{
    if (!m_loader)
        return nullptr;
    void* document = loader(m_loader)->ConvertToDocument();
    m_loader = nullptr;
    return document;
}

} // namespace nimra::ui
