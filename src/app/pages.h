// The page kinds the main window opens, each registered once with how it is made. A new
// kind needs its own files and one line in RegisterPageKinds.
#pragma once

#include <QString>
#include <functional>

#include "CODEDEF.h"

// Makes a page of one kind; may throw (the page cannot be made: the user has been told).
using PageFactory = std::function<Page*(const AppContext&)>;

class PageKinds {
 public:
  void Register(int kind, PageFactory factory);
  // Null for an unknown kind.
  const PageFactory* Find(int kind) const;

 private:
  QList<QPair<int, PageFactory>> kinds_;
};

// Web, writer and options pages.
void RegisterPageKinds(PageKinds& kinds);

// At start: opens in tabs the manuscripts that the journal or the recovery copies kept from
// the last run, and says so.
void RestoreWriterPages(const AppContext& context);
