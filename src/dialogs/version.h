// The program's version text for the About box.
#pragma once

#include <QString>

// The short form of a file version: a.b.c.d becomes a.bb.ddd (see version.cpp).
QString FormatVersionText(const QString& fileVersion);
// The short form of the version compiled into the program; "Alpha 0.1" when there is none.
QString GetVersionText();
