#pragma once
// What the colour-taking operations of the plot accept: a colour, a brush or a pen. Each kind
// turns into a pen and a colour by its own rule, so the kind is kept rather than converted
// at once.

#include <QBrush>
#include <QColor>
#include <QPen>
#include <QVariant>
#include <variant>

namespace ivcplot {

class PaintParam {
  public:
    PaintParam(const QColor& color) : value_(color) {}  // NOLINT(google-explicit-constructor)
    PaintParam(Qt::GlobalColor color) : value_(QColor(color)) {}  // NOLINT
    PaintParam(const QBrush& brush) : value_(brush) {}            // NOLINT
    PaintParam(const QPen& pen) : value_(pen) {}                  // NOLINT

    // For values whose type is only known at run time (settings, scripts): a QVariant holding
    // a QColor, QBrush or QPen; anything else is a ValueError.
    static PaintParam from_variant(const QVariant& value);

    // The colour: the colour itself, the brush's colour or the pen's colour.
    QColor color() const;

    // The pen: colour and brush become a pen of the given width and style; a pen stays as it
    // is.
    QPen pen(qreal width, Qt::PenStyle style) const;

    bool is_pen() const { return std::holds_alternative<QPen>(value_); }

  private:
    std::variant<QColor, QBrush, QPen> value_;
};

}  // namespace ivcplot
