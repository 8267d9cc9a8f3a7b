// A drawing canvas that shows one line of text at its top-left corner.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace karvelo {

class CanvasWidget : public QWidget {
    Q_OBJECT

public:
    CanvasWidget(const QColor& textColour, QWidget* parent);

    // Blanks the canvas and puts the write position back at the top-left.
    void Clear();
    // Draws the text on the same line, after what was written since the last clearing.
    void Write(const QString& text);
    // What the canvas shows now.
    QString Shown() const { return shown; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void PaintNow();

    QColor textColour;
    // Kept so the line survives being covered by another window.
    QString shown;
};

}  // namespace karvelo
