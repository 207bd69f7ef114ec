#include "sidebar.h"

#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "skin.h"

TFrameBar::TFrameBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("sFrameBar1"));
  SetChrome(this, Chrome::SideBar);
  setAttribute(Qt::WA_StyledBackground);
  setFixedWidth(233);
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  layout_->addStretch(1);
}

void TFrameBar::AddItem(const QString& title, const QIcon& icon, CreateFrame create) {
  const int index = items_.size();
  auto* button = new QToolButton(this);
  button->setObjectName(QStringLiteral("barTitle%1").arg(index));
  button->setProperty("class", QStringLiteral("BARTITLE"));
  SetChrome(button, Chrome::SideBarTitle);
  button->setText(title);
  button->setIcon(icon);
  button->setIconSize(QSize(24, 24));
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setFixedHeight(50);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Reached with Tab, never taking the focus from the page on a click.
  button->setFocusPolicy(Qt::TabFocus);
  button->setCheckable(true);
  // Followed through toggled, not clicked: a screen reader's "Toggle" action and the
  // keyboard flip the check without a click, and must open the pane the same way.
  connect(button, &QToolButton::toggled, this, [this, index](bool on) {
    if (on != (open_ == index)) OpenItem(index);
  });
  // Titles stack above the trailing stretch; an open pane takes the stretch's place.
  layout_->insertWidget(layout_->count() - 1, button);
  items_.append(Item{button, nullptr, std::move(create)});
}

void TFrameBar::SetChecked(QToolButton* title, bool on) {
  const QSignalBlocker quiet(title);  // the bar changes it itself: no second open or close
  title->setChecked(on);
}

int TFrameBar::State(int index) const {
  return index >= 0 && index < items_.size() && index == open_ ? 1 : 0;
}

QWidget* TFrameBar::Pane(int index) const {
  return index >= 0 && index < items_.size() ? items_[index].pane.data() : nullptr;
}

QToolButton* TFrameBar::Title(int index) const {
  return index >= 0 && index < items_.size() ? items_[index].title : nullptr;
}

void TFrameBar::CloseItem(int index) {
  if (index < 0 || index >= items_.size()) return;
  Item& item = items_[index];
  SetChecked(item.title, false);
  if (item.pane) {
    layout_->removeWidget(item.pane);
    delete item.pane;
  }
  if (open_ == index) {
    open_ = -1;
    layout_->setStretch(layout_->count() - 1, 1);
  }
}

void TFrameBar::OpenItem(int index) {
  if (index < 0 || index >= items_.size()) return;
  if (open_ == index) {
    CloseItem(index);
    return;
  }
  CloseItem(open_);
  Item& item = items_[index];
  open_ = index;
  SetChecked(item.title, true);
  if (!item.pane && item.create) {
    QWidget* pane = item.create();
    if (!pane) return;
    item.pane = pane;
    pane->setParent(this);
    const int at = layout_->indexOf(item.title) + 1;
    layout_->insertWidget(at, pane, 1);
    layout_->setStretch(layout_->count() - 1, 0);
    pane->show();
  }
  emit ItemOpened(index);
}
