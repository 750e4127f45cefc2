// Small widgets of the main window that tell the user's own changes apart from
// changes made in code: a list of check boxes and a group of radio buttons.
#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QListWidget>
#include <QStyledItemDelegate>

#include <string>
#include <vector>

namespace quillmere {

// A list of items with a check box each. Setting a tick from code (SetChecked)
// emits nothing; a tick by the user (mouse or keyboard) emits UserCheckChanged.
class TCheckListBox : public QListWidget {
  Q_OBJECT
 public:
  TCheckListBox(const std::vector<std::string>& captions, QWidget* parent);

  bool Checked(int index) const;
  void SetChecked(int index, bool checked);
  // The width that shows every caption in full.
  int FullWidth() const;

 signals:
  void UserCheckChanged(int index, bool checked);

 private:
  friend class TUserEditDelegate;
  bool FUserEdit = false;
  bool FSetting = false;
};

// Every user edit of a check mark passes through the view's delegate; this one
// marks the time of the edit so that the list knows who changed the mark.
class TUserEditDelegate : public QStyledItemDelegate {
 public:
  explicit TUserEditDelegate(TCheckListBox* list) : QStyledItemDelegate(list), FList(list) {}

 protected:
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

 private:
  TCheckListBox* FList;
};

// A captioned group of radio buttons that can also have no item chosen.
// SetItemIndex from code emits nothing; the user's choice emits UserChose.
class TRadioGroup : public QGroupBox {
  Q_OBJECT
 public:
  TRadioGroup(const QString& caption, const std::vector<std::string>& items, QWidget* parent);

  int ItemIndex() const;
  void SetItemIndex(int index);  // -1: nothing chosen
  QAbstractButton* Button(int index) const { return FGroup->button(index); }
  int Count() const { return static_cast<int>(FGroup->buttons().size()); }

 signals:
  void UserChose(int index);

 private:
  QButtonGroup* FGroup;
  bool FSetting = false;
};

}  // namespace quillmere
