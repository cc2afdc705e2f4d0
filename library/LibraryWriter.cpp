#include "library/LibraryWriter.h"

namespace nimra::library {
namespace {

using Json = nlohmann::ordered_json;

// A value as the whole document's dump writes it at the given depth: its own dump with every
// line after the first indented further. A dump's line breaks are all structural (a string's
// own are escaped), so this is exact.
void appendIndented(std::string& out, const Json& value, std::size_t depth)
{
    const std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
    const std::string indent(2 * depth, ' ');
    for (const char c : text) {
        out += c;
        if (c == '\n')
            out += indent;
    }
}

} // namespace

LibraryWriter::LibraryWriter(const LibraryFile& file) : m_file(file)
{
    start();
}

void LibraryWriter::start()
{
    m_revision = m_file.revision();
    m_text.clear();
    m_key = m_element = 0;
    m_done = false;
}

bool LibraryWriter::step(std::size_t elements)
{
    const Json& document = m_file.document();
    const auto& members = document.get_ref<const Json::object_t&>();
    if (m_done)
        return true;
    if (m_key == 0 && m_element == 0 && m_text.empty())
        m_text = members.empty() ? "{" : "{\n";
    while (m_key < members.size()) {
        const auto& [key, value] = *(members.begin() + static_cast<std::ptrdiff_t>(m_key));
        if (m_element == 0) {
            m_text += m_key == 0 ? "  " : ",\n  ";
            m_text += Json(key).dump(-1, ' ', false, Json::error_handler_t::replace) + ": ";
        }
        if (!value.is_array() || value.empty()) {
            appendIndented(m_text, value, 1);
            ++m_key;
            return false;
        }
        // A list goes out a few elements at a time.
        for (std::size_t n = 0; n < elements && m_element < value.size(); ++n, ++m_element) {
            m_text += m_element == 0 ? "[\n    " : ",\n    ";
            appendIndented(m_text, value[m_element], 2);
        }
        if (m_element < value.size())
            return false;
        m_text += "\n  ]";
        ++m_key;
        m_element = 0;
        return false;
    }
    m_text += members.empty() ? "}\n" : "\n}\n";
    m_done = true;
    return true;
}

} // namespace nimra::library
