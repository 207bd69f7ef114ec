// Small helpers shared by the test programs.
#pragma once

#include <sqlite3.h>

#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace quillet_testing {

// Answers the next modal box that shows up, from inside its event loop.
inline void AnswerNextModal(std::function<void(QWidget*)> answer) {
  QTimer::singleShot(0, [answer] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) {
      AnswerNextModal(answer);
      return;
    }
    answer(modal);
  });
}

// Notes and closes every popup menu that opens (a menu may run a loop of its own).
class MenuWatch : public QObject {
 public:
  MenuWatch() {
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, [this] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        ++opened;
        menu->close();
      }
    });
    timer_.start();
  }
  int opened = 0;

 private:
  QTimer timer_;
};

// Holds the store's write lock, as another program would, while it lives.
class WriteLock {
 public:
  explicit WriteLock(const QString& path) {
    sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    ok_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~WriteLock() {
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);
  }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;
  bool ok() const { return ok_; }

 private:
  sqlite3* db_ = nullptr;
  bool ok_ = false;
};

}  // namespace quillet_testing
