#include "uScaling.h"

#include <QFont>
#include <QWidget>

#include <cstdlib>
#include <vector>

int MulDiv(int value, int m, int d) {
  long long product = static_cast<long long>(value) * m;
  long long half = std::llabs(static_cast<long long>(d)) / 2;
  bool negative = (product < 0) != (d < 0);
  long long q = (std::llabs(product) + half) / std::llabs(static_cast<long long>(d));
  return static_cast<int>(negative ? -q : q);
}

namespace {

QSize ScaleSize(QSize s, int m, int d) {
  return QSize(MulDiv(s.width(), m, d), MulDiv(s.height(), m, d));
}

QSize ScaleLimit(QSize s, int m, int d) {
  // QWIDGETSIZE_MAX means "no limit" and must stay so.
  return QSize(s.width() >= QWIDGETSIZE_MAX ? s.width() : MulDiv(s.width(), m, d),
               s.height() >= QWIDGETSIZE_MAX ? s.height() : MulDiv(s.height(), m, d));
}

QFont ScaleFont(QFont f, int m, int d) {
  if (f.pointSizeF() > 0)
    f.setPointSizeF(f.pointSizeF() * m / d);
  else if (f.pixelSize() > 0)
    f.setPixelSize(MulDiv(f.pixelSize(), m, d));
  return f;
}

}  // namespace

void ScaleWidget(QWidget* widget, int m, int d) {
  if (!widget || d <= 0 || m == d) return;
  // Fonts are read before any is changed: a child that inherits its font would
  // otherwise be scaled twice, once through its parent and once itself.
  struct Item {
    QWidget* W;
    QFont Font;
    QRect Geometry;
  };
  std::vector<Item> items{{widget, widget->font(), widget->geometry()}};
  for (QWidget* child : widget->findChildren<QWidget*>())
    items.push_back({child, child->font(), child->geometry()});

  for (Item& item : items) {
    QWidget* w = item.W;
    w->setFont(ScaleFont(item.Font, m, d));
    // Growing moves the maximum first, shrinking the minimum, so that the
    // minimum never exceeds the maximum on the way.
    QSize minSize = ScaleLimit(w->minimumSize(), m, d);
    QSize maxSize = ScaleLimit(w->maximumSize(), m, d);
    if (m > d) {
      w->setMaximumSize(maxSize);
      w->setMinimumSize(minSize);
    } else {
      w->setMinimumSize(minSize);
      w->setMaximumSize(maxSize);
    }
    QSize size = ScaleSize(item.Geometry.size(), m, d);
    if (w == widget) {
      w->resize(size);
    } else {
      w->setGeometry(
          QRect(QPoint(MulDiv(item.Geometry.x(), m, d), MulDiv(item.Geometry.y(), m, d)), size));
    }
  }
}
