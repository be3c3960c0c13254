// Draws the job list's grid lines in the theme's own mid colour.
#pragma once

#include <QStyledItemDelegate>

class GridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};
