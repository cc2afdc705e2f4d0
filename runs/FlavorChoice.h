#pragma once

#include "engines/Engine.h"

#include <QObject>
#include <QString>

#include <optional>
#include <string>

class QComboBox;

// The flavor box `组合框_风格`: which engine runs the expression. Item 0 is the program's own
// dialect (PCRE2 read the JavaScript way); the others are the languages' own engines. A flavor
// whose engine is not installed is shown but cannot be chosen, and says which package brings it.
// The choice is kept in ReFlavor.ini beside the state files (section ReFlavor, key 风格), written
// when the user changes it; the expression and source files are never touched.
namespace nimra::runs {

// None stands for the program's own dialect.
using RunFlavor = std::optional<engines::Flavor>;

class FlavorChoice : public QObject {
    Q_OBJECT
public:
    // Fills the box, marks the missing engines and selects the flavor kept in stateFolder.
    FlavorChoice(QComboBox& box, std::string stateFolder, QObject* parent = nullptr);

    // The flavor of the box's current item.
    static RunFlavor selected(const QComboBox& box);
    // Selects the flavor's item, as the user would; false when its engine is missing (the box
    // then stays as it is).
    static bool select(QComboBox& box, RunFlavor flavor);
    // The flavor as texts name it ("Python"; the default is "PCRE2").
    static QString name(RunFlavor flavor);
    // Whether the expression model, the error mark and the step tracer read expressions as
    // this flavor's engine does: the program's dialect and PHP's are both PCRE2.
    static bool readsAsPcre2(RunFlavor flavor);

    // Said once, at start, when the kept flavor's engine has gone and the default is in force;
    // empty otherwise.
    const QString& fallbackNote() const { return m_fallbackNote; }

    static std::string stateFile(const std::string& folder);
    // The word stored for a flavor, and back (none for an unknown word means the default).
    static std::string storedWord(RunFlavor flavor);
    static std::optional<RunFlavor> fromStoredWord(const std::string& word);

private:
    void fill();
    void restore();
    void store() const;

    QComboBox& m_box;
    std::string m_folder;
    QString m_fallbackNote;
};

} // namespace nimra::runs
