#pragma once

#include "text/Utf8Check.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace nimra::runs {

// Which revision of the editor's text was last found valid UTF-8, so that a text is checked
// once, not once per run. Written by whichever thread checked, read by the next run.
class ValidRevision {
public:
    static constexpr std::uint64_t kNoRevision = ~std::uint64_t{0};

    bool known(std::uint64_t revision) const { return revision != kNoRevision && m_revision.load() == revision; }
    // Whether text, the editor's text at revision, is valid UTF-8; checked unless known.
    bool check(const std::string& text, std::uint64_t revision)
    {
        if (known(revision))
            return true;
        if (!regex::isValidUtf8(text))
            return false;
        m_revision.store(revision);
        return true;
    }

private:
    std::atomic<std::uint64_t> m_revision{kNoRevision};
};

} // namespace nimra::runs
