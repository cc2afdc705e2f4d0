#include "TextLoader.h"

#include <cstddef>

namespace nimra::ui {

// The editor component's document-loader interface (three virtual calls), as its loader
// request hands it out. QScintilla does not ship the header that declares it.
struct TextLoader::Api {
    virtual int Release() = 0;
    virtual int AddData(const char* data, std::ptrdiff_t length) = 0;
    virtual void* ConvertToDocument() = 0;
};

TextLoader::~TextLoader()
{
    if (m_loader)
        m_loader->Release();
}

bool TextLoader::append(std::string_view bytes)
{
    if (!m_loader || bytes.empty())
        return m_loader != nullptr;
    // Status 0 is "ok"; anything else means the document could not take the bytes.
    if (m_loader->AddData(bytes.data(), static_cast<std::ptrdiff_t>(bytes.size())) != 0)
        return false;
    m_size += bytes.size();
    return true;
}

void* TextLoader::takeDocument()
{
    if (!m_loader)
        return nullptr;
    void* document = m_loader->ConvertToDocument();
    m_loader = nullptr;
    return document;
}

} // namespace nimra::ui
