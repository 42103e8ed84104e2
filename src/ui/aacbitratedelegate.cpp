/*
 * Paints the bit-rate combo's items through the standard delegate, shifting each 2 pixels right
 * and, when isGrey holds and the item is not focused, selected or hovered, switching its text to
 * light grey; the rates box becomes the delegate's parent and owner.
 */
#include "ui/aacbitratedelegate.h"

#include <QComboBox>
#include <QPainter>

namespace kz {

TAACBitrateDelegate::TAACBitrateDelegate(QComboBox& rates, QComboBox& type)
    : QStyledItemDelegate(&rates), m_type(&type) {
    rates.setItemDelegate(this);
}

bool TAACBitrateDelegate::isGrey(const QModelIndex& index) const {
    // An item text that is not a number reads as 0 and so never greys; m_type reads null once the
    // type box is destroyed.
    return m_type && m_type->currentIndex() == kHeType && index.data().toString().toInt() > kHighestHeRate;
}

void TAACBitrateDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    item.rect.adjust(2, 0, 0, 0);
    const bool focused =
        option.state & (QStyle::State_HasFocus | QStyle::State_Selected | QStyle::State_MouseOver);
    if (isGrey(index) && !focused) item.palette.setColor(QPalette::Text, QColor(Qt::lightGray));
    QStyledItemDelegate::paint(painter, item, index);
}

} // namespace kz
