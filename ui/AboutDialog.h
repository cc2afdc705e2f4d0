#pragma once

#include <QDialog>
#include <QUrl>

class QLabel;
class QRect;

namespace nimra::ui {

// The address behind the link "建议反馈": the feedback page the build names (the CMake cache
// variable NIMRA_FEEDBACK_URL), or, when it names none, the program's own help, the README
// installed beside it.
QUrl feedbackUrl();
// The same choice for a given build setting and program folder. A setting that is not an
// http or https address counts as none. The help is looked for where the package installs
// it (lib/nimra/ → share/nimra-regex/), then in the source folder of a build that was never
// installed.
QUrl feedbackUrlFor(const QString& configured, const QString& programFolder);

// The about window: product name, version and two links on a plain background. It has no
// command button; the user closes it with the window's close button or Escape.
class AboutDialog : public QDialog {
    Q_OBJECT

public:
    // The window is modal and owned by `owner` (the main window), which deletes it if the
    // caller does not.
    explicit AboutDialog(QWidget* owner);

    // Opens a new about window over `owner` and returns when the user has closed it; nothing
    // is kept between openings.
    static void showFor(QWidget* owner);

private:
    // A plain label, or a link label when `href` is not null.
    QLabel* addLabel(const char* name, const QString& caption, const QString& href, int pixelSize,
                     bool bold, const QRect& designed);
};

} // namespace nimra::ui
