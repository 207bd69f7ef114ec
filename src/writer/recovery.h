// Copies of manuscripts that could not be stored. When the store refuses a save (locked,
// read-only, disk full), the writer page writes the manuscript to a small UTF-8 JSON file
// instead, and the writer page offers it back (the next start reopens it in a tab). The
// file goes beside the store (DATA/recovery/); when that cannot be written, into the
// user's data folder and then the temporary folder, both under a name tied to the store.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "Database.h"

struct RecoveryCopy {
  QString path;
  MEMO_INFO memo;
  QString reason;  // why the store refused it
};

// The folders a copy may be in, first choice first.
QStringList RecoveryFolders(const QString& storeFolder);

// Writes the copy (atomically). previousPath, when given, is replaced, so that a manuscript
// refused twice keeps one copy. Returns the file written, or an empty text and *error.
QString WriteRecoveryCopy(const QString& storeFolder, const MEMO_INFO& memo,
                          const QString& reason, const QString& previousPath, QString* error);

// Every readable copy of this store, oldest first. Unreadable files are left alone.
QList<RecoveryCopy> ReadRecoveryCopies(const QString& storeFolder);
RecoveryCopy ReadRecoveryCopy(const QString& path, bool* ok);

bool RemoveRecoveryCopy(const QString& path);
