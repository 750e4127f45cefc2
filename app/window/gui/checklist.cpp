/*
 * Both widgets raise a guard flag, FSetting, around changes made from code so that their change
 * handlers stay silent. The check list also relies on its delegate, which raises FUserEdit for the
 * length of each mouse or keyboard edit. It emits only when that flag is up and the guard is down.
 */
#include "app/window/gui/checklist.h"

#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

namespace quillmere {

TCheckListBox::TCheckListBox(const std::vector<std::string>& captions, QWidget* parent) : QListWidget(parent) {
  setItemDelegate(new TUserEditDelegate(this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
  setSpacing(0);
  FSetting = true;
  for (const std::string& caption : captions) {
    auto* item = new QListWidgetItem(QString::fromStdString(caption), this);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  FSetting = false;
  connect(this, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    // itemChanged fires for any change to an item's data; only changes made inside the delegate's
    // editorEvent count as the user's.
    if (FSetting || !FUserEdit) return;
    emit UserCheckChanged(row(item), item->checkState() == Qt::Checked);
  });
}

bool TCheckListBox::Checked(int index) const {
  const QListWidgetItem* it = item(index);
  return it && it->checkState() == Qt::Checked;
}

void TCheckListBox::SetChecked(int index, bool checked) {
  QListWidgetItem* it = item(index);
  if (!it) return;
  Qt::CheckState state = checked ? Qt::Checked : Qt::Unchecked;
  if (it->checkState() == state) return;
  FSetting = true;
  it->setCheckState(state);
  FSetting = false;
}

int TCheckListBox::FullWidth() const {
  int widest = 0;
  for (int i = 0; i < count(); ++i) widest = std::max(widest, sizeHintForIndex(model()->index(i, 0)).width());
  int scroll = verticalScrollBar()->isVisible() ? verticalScrollBar()->sizeHint().width() : 0;
  // Adds the two frame edges, a shown vertical scroll bar and 4 spare pixels to the widest item
  // hint.
  return widest + 2 * frameWidth() + scroll + 4;
}

bool TUserEditDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
  // The earlier value is restored rather than false, so an event nested inside another leaves the
  // flag as the outer one set it.
  bool previous = FList->FUserEdit;
  FList->FUserEdit = true;
  bool handled = QStyledItemDelegate::editorEvent(event, model, option, index);
  FList->FUserEdit = previous;
  return handled;
}

TRadioGroup::TRadioGroup(const QString& caption, const std::vector<std::string>& items, QWidget* parent)
    : QGroupBox(caption, parent), FGroup(new QButtonGroup(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 2, 4, 4);
  layout->setSpacing(0);
  int id = 0;
  for (const std::string& text : items) {
    auto* button = new QRadioButton(QString::fromStdString(text), this);
    FGroup->addButton(button, id++);
    layout->addWidget(button);
  }
  FGroup->setExclusive(true);
  connect(FGroup, &QButtonGroup::idToggled, this, [this](int index, bool checked) {
    // idToggled also fires for the button losing its check; only the newly checked button is
    // reported, and only when the change did not come from SetItemIndex.
    if (!FSetting && checked) emit UserChose(index);
  });
}

int TRadioGroup::ItemIndex() const { return FGroup->checkedId(); }

void TRadioGroup::SetItemIndex(int index) {
  // checkedId gives -1 when nothing is checked, so SetItemIndex(-1) on a group with no choice
  // returns here; any index without a button clears the choice below.
  if (ItemIndex() == index) return;
  FSetting = true;
  if (QAbstractButton* button = FGroup->button(index)) {
    button->setChecked(true);
  } else {
    // An exclusive group keeps one button checked; lift that for a moment.
    FGroup->setExclusive(false);
    for (QAbstractButton* b : FGroup->buttons()) b->setChecked(false);
    FGroup->setExclusive(true);
  }
  FSetting = false;
}

}  // namespace quillmere
