// The side bar: a column of item titles; at most one item is open and shows its pane below
// its title. A pane is made by its item's create-pane handler when the item opens and
// destroyed when it closes.
#pragma once

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class QToolButton;
class QVBoxLayout;

class TFrameBar : public QWidget {
  Q_OBJECT
 public:
  using CreateFrame = std::function<QWidget*()>;

  explicit TFrameBar(QWidget* parent = nullptr);

  void AddItem(const QString& title, const QIcon& icon, CreateFrame create);
  int Count() const { return items_.size(); }
  // 1 while the item is open, 0 otherwise.
  int State(int index) const;
  QWidget* Pane(int index) const;
  QToolButton* Title(int index) const;
  int OpenIndex() const { return open_; }

  // Opens the item, closing the one open before; opening the open item closes it.
  void OpenItem(int index);
  void CloseItem(int index);

 signals:
  void ItemOpened(int index);

 private:
  static void SetChecked(QToolButton* title, bool on);

  struct Item {
    QToolButton* title = nullptr;
    QPointer<QWidget> pane;
    CreateFrame create;
  };
  QList<Item> items_;
  QVBoxLayout* layout_;
  int open_ = -1;
};
