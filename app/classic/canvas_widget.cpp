// Canvas drawing: one line in the canvas's colour on the window's background.
#include "app/classic/canvas_widget.h"

#include <QPainter>

namespace karvelo {

CanvasWidget::CanvasWidget(const QColor& textColour, QWidget* parent) : QWidget(parent), textColour(textColour) {}

void CanvasWidget::Clear()
{
    shown.clear();
    PaintNow();
}

void CanvasWidget::Write(const QString& text)
{
    shown += text;
    PaintNow();
}

void CanvasWidget::PaintNow()
{
    // A harvest lets the event loop run only now and then, so the line is painted at once.
    if (isVisible())
        repaint();
    else
        update();
}

void CanvasWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.setPen(textColour);
    painter.setFont(font());
    painter.drawText(0, fontMetrics().ascent(), shown);
}

}  // namespace karvelo
