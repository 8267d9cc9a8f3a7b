// The About box: the program's version and the licences of the libraries it is built with.
#pragma once

#include <QDialog>
#include <QString>

namespace karvelo {

// The text of the About box, as plain text.
QString AboutText();

class AboutWindow : public QDialog {
    Q_OBJECT

public:
    explicit AboutWindow(QWidget* parent);
};

}  // namespace karvelo
