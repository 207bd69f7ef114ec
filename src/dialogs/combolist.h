// A combo box's drop-down list under the program's style sheet.
#pragma once

class QComboBox;

// Qt's style sheet style keeps style data for a combo box's drop-down list under the list's
// address, but counts the list (a frame inside the combo box) as not stylable and so never
// hears that it went: every combo box made and deleted left about a kilobyte behind, a page's
// worth with each closed page. A list with a style sheet of its own counts as stylable, and its
// data goes with it; the sheet given here is empty and changes nothing that is drawn.
void ReleaseListStyleData(QComboBox* combo);
