#pragma once

#include <QDialog>

class QLabel;
class QRect;

namespace nimra::ui {

// The maker's feedback page behind the link "建议反馈". The one place that names it.
inline constexpr char kFeedbackUrl[] = "https://nimra.invalid/feedback";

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
