#pragma once

#include "RunOptions.h"

#include <QObject>

#include <string>

namespace nimra::ui {

class MainWindow;

// The commands of `工具条_主` and the export button: the four run options, clearing all data,
// the about window, the code generator, and saving the current mode's text result.
class MainToolbarCommands : public QObject {
    Q_OBJECT
public:
    MainToolbarCommands(MainWindow& window, RunOptions& options, QObject* parent = nullptr);

    void onMainToolbarClicked(int index);
    void clearAllData();
    void exportResult();

private:
    bool countsAsOn(int index) const;
    void updateOption(int index);

    MainWindow& m_window;
    RunOptions& m_options;
};

// Writes text to a file as GBK bytes (GB18030 for characters GBK lacks), no byte-order mark,
// line breaks as they are; atomically, so a failed export leaves an existing file untouched.
bool exportTextFile(const QString& fileName, const std::string& utf8Text);

} // namespace nimra::ui
