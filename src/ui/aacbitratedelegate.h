#pragma once
// Draws the AAC bit-rate list: every item 2 pixels from the left of its cell, and, while the AAC
// type is HE, the rates above 128 kbps in light grey (HE-AAC gains nothing up there; they can
// still be chosen). The item under the cursor keeps the normal text colour.
#include <QPointer>
#include <QStyledItemDelegate>

class QComboBox;

namespace kz {

class TAACBitrateDelegate : public QStyledItemDelegate {
public:
    static constexpr int kHeType = 0;
    static constexpr int kHighestHeRate = 128;

    TAACBitrateDelegate(QComboBox& rates, QComboBox& type);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    // Whether the item would be drawn grey now (for tests and for the paint).
    bool isGrey(const QModelIndex& index) const;

private:
    QPointer<QComboBox> m_type;
};

} // namespace kz
