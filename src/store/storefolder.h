// Where the store folder is, and keeping it private to its user.
#pragma once

#include <QString>

namespace storefolder {

// The folder name the store files live in.
inline constexpr char kName[] = "DATA";

// The store folder for a program in programDir: its own DATA/ when that already exists
// (portable use, the build tree), otherwise Quillet/DATA in dataHome (the user's data
// folder, ~/.local/share). A folder beside the program is never chosen just because it
// could be made there: beside an installed program it would be /usr/bin/DATA.
QString Choose(const QString& programDir, bool besideExists, const QString& dataHome);

// Makes folder (with its parents) if missing and keeps it readable by its owner only:
// the folder and the folders in it 0700, the files in it 0600, whatever they were made
// with. Manuscripts and blog passwords are in there. Returns false when the folder cannot
// be made or its modes cannot be set.
bool MakePrivate(const QString& folder);

}  // namespace storefolder
