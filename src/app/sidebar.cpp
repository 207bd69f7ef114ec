#include "sidebar.h"

#include <QToolButton>
#include <QVBoxLayout>

TFrameBar::TFrameBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("sFrameBar1"));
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
  button->setText(title);
  button->setIcon(icon);
  button->setIconSize(QSize(24, 24));
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setFixedHeight(50);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  button->setFocusPolicy(Qt::NoFocus);
  button->setCheckable(true);
  connect(button, &QToolButton::clicked, this, [this, index] { OpenItem(index); });
  // Titles stack above the trailing stretch; an open pane takes the stretch's place.
  layout_->insertWidget(layout_->count() - 1, button);
  items_.append(Item{button, nullptr, std::move(create)});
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
  item.title->setChecked(false);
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
  item.title->setChecked(true);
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
