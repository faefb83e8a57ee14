#pragma once
// Measurements of what a person sees, for the probe's layout commands.
#include <QString>

class QChartView;
class QWidget;

// One line per fault in a window: "clipped|widget|text|needed|available", "end|edit|text|needed|available" (an edit
// showing the end of a text longer than it), "broken|label|line|next line" (a folder path broken where it need not
// be, or elsewhere than after a folder separator), "overlap|widget|widget", "frame|widget|frame" (a text lying
// across the edge of a drawn frame). Empty when every text shows whole.
QString LayoutFaults(QWidget* window);
// One line per text a chart draws: "text|x|y|width|height|pixel size", on the screen.
QString ChartTexts(QChartView* view);
// The width of a text in a font given by family, size in points and weight.
int TextWidth(const QString& family, qreal pointSize, bool bold, const QString& text);
