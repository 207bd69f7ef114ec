// Turns SIGTERM, SIGINT and SIGHUP into a normal exit on the event loop, so that every open
// page is stored as when the window is closed.
#pragma once

#include <QObject>

class QSocketNotifier;

class UnixSignals : public QObject {
  Q_OBJECT
 public:
  explicit UnixSignals(QObject* parent = nullptr);
  ~UnixSignals() override;

 signals:
  void Terminate();

 private:
  QSocketNotifier* notifier_ = nullptr;
};
