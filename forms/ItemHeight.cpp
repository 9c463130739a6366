#include "forms/ItemHeight.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QItemDelegate>

namespace forms {

namespace {

class FixedHeightDelegate : public QItemDelegate {
public:
    FixedHeightDelegate(int height, QObject* parent) : QItemDelegate(parent), height_(height) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QItemDelegate::sizeHint(option, index).width(), height_};
    }

private:
    int height_;
};

} // namespace

void setItemHeight(QComboBox& combo, int pixels) {
    combo.setItemDelegate(new FixedHeightDelegate(pixels, &combo));
}

} // namespace forms
