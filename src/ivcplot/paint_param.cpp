/*
 * Holds one colour, brush or pen taken from a QVariant and reduces it to a plain colour or builds
 * a drawing pen from it.
 */
#include "ivcplot/paint_param.h"

#include "txbase/errors.h"

namespace ivcplot {

PaintParam PaintParam::from_variant(const QVariant& value) {
    // Matches the exact stored type without conversion, so an empty variant or a string such as
    // "red" throws.
    switch (static_cast<int>(value.type())) {
        case QMetaType::QColor:
            return PaintParam(value.value<QColor>());
        case QMetaType::QBrush:
            return PaintParam(value.value<QBrush>());
        case QMetaType::QPen:
            return PaintParam(value.value<QPen>());
        default:
            throw txcore::ValueError(
                "Invalid type of argument passed. Allowed types: QBrush, QColor and QPen");
    }
}

QColor PaintParam::color() const {
    if (const auto* c = std::get_if<QColor>(&value_)) {
        return *c;
    }
    if (const auto* b = std::get_if<QBrush>(&value_)) {
        return b->color();
    }
    return std::get<QPen>(value_).color();
}

QPen PaintParam::pen(qreal width, Qt::PenStyle style) const {
    // A stored pen keeps its own width and style; both arguments are ignored.
    if (const auto* p = std::get_if<QPen>(&value_)) {
        return *p;
    }
    QBrush brush;
    if (const auto* c = std::get_if<QColor>(&value_)) {
        brush = QBrush(*c, Qt::SolidPattern);
    } else {
        // The brush's pattern carries into the stroke, whereas color() drops it.
        brush = std::get<QBrush>(value_);
    }
    QPen pen(brush, width, style);
    return pen;
}

}  // namespace ivcplot
