#pragma once

#include "codegen/CodeTemplates.h"

#include <QDialog>
#include <QString>

#include <functional>

namespace nimra::codegen {

// The window "生成代码": nine buttons, each turning the expression into a snippet for its target,
// putting it on the clipboard, reporting it through showStatus and closing the window. Opened
// with exec(); it keeps nothing between openings.
class CodeGeneratorDialog : public QDialog {
    Q_OBJECT

public:
    CodeGeneratorDialog(QString expression, std::function<void(const QString&)> showStatus,
                        QWidget* parent = nullptr);

private:
    void generate(Target target);

    QString m_expression;
    std::function<void(const QString&)> m_showStatus;
};

} // namespace nimra::codegen
