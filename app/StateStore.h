#pragma once

#include <string>

// The two files that carry the last expression and source text from one run of the program to
// the next, in the storage folder: ReData.ini (section ReData, key 表达式) and ReStd.ini (the
// raw GBK bytes of the source text). Texts cross this class as UTF-8.
namespace nimra::app {

struct SavedTexts {
    std::string expression;
    std::string source;
};

class StateStore {
public:
    // Uses the storage folder of the current environment.
    StateStore();
    explicit StateStore(std::string folder);

    const std::string& folder() const { return m_folder; }
    std::string expressionFile() const;
    std::string sourceFile() const;

    // Creates the folder when ReData.ini does not exist yet; a failure is ignored.
    void ensureFolder() const;
    // Removes what a save killed half-way left behind: temporary files of the two state files
    // older than an hour (a younger one may belong to another copy of the program saving now).
    void removeAbandonedTemporaries() const;

    // At most 10,239 GBK bytes, up to the first line break; NUL bytes included (see the .cpp).
    std::string loadExpression() const;
    std::string loadSource() const;     // the whole file; a missing file gives the empty text

    // Source first, then the expression. Each file is replaced atomically, so a failure leaves
    // the previous file whole. True when both were written.
    bool save(const SavedTexts& texts) const;

private:
    std::string m_folder;
};

} // namespace nimra::app
