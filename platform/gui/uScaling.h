#pragma once
// Proportional scaling of a widget tree by a ratio M/D, as a form is scaled
// when its font or the screen's resolution differs from the one it was made for.

class QWidget;

// MulDiv of the original platform: value * m / d rounded half away from zero.
// d must not be 0.
int MulDiv(int value, int m, int d);

// Multiplies the size and font size of widget, and the position, size and font
// size of every widget below it, by m/d. The widget itself keeps its position.
// Fixed minimum and maximum sizes scale with it. Does nothing when m == d or
// d <= 0.
void ScaleWidget(QWidget* widget, int m, int d);
