// Copies of manuscripts that could not be stored. When the store refuses a save (locked,
// read-only, disk full, gone), the writer page writes the manuscript to a small UTF-8 JSON
// file instead, and the writer page offers it back (the next start reopens it in a tab). The
// file goes beside the store (DATA/recovery/); when that cannot be written, into the user's
// data folder under a name tied to the store. Both are the user's alone (folders 0700,
// files 0600), and nothing in a folder or file of another user is ever read.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "Database.h"

struct RecoveryCopy {
  QString path;
  MEMO_INFO memo;
  QString reason;  // why the store refused it
  QString key;     // the journal key of the page it came from
  QString base;    // the stored version the page started from (see MemoVersion)
  qint64 written = 0;  // ms since the epoch
};

// The folders a copy may be in, first choice first.
QStringList RecoveryFolders(const QString& storeFolder);

// Writes the copy (atomically). previousPath, when given, is replaced, so that a manuscript
// refused twice keeps one copy. Returns the file written, or an empty text and *error.
QString WriteRecoveryCopy(const QString& storeFolder, const MEMO_INFO& memo,
                          const QString& reason, const QString& previousPath, QString* error,
                          const QString& key = QString(), const QString& base = QString());

// Every readable copy of this store, oldest first. Unreadable files are left alone.
QList<RecoveryCopy> ReadRecoveryCopies(const QString& storeFolder);
RecoveryCopy ReadRecoveryCopy(const QString& path, bool* ok);

bool RemoveRecoveryCopy(const QString& path);
