// The program's modules: parts built apart from the executable (the browser page, which
// links Qt WebEngine; posting, which links Qt Network) and loaded the first time they are
// needed, so that starting the program never pays for the libraries they bring.
#pragma once

#include <QString>

class QObject;

// Loads the module file `fileName` (e.g. "quillet_posting.so") and returns its root object,
// which stays loaded for the rest of the run. Looked for beside the executable, then in the
// installed layout (bin/quillet finds ../lib/quillet/); a program inside the build tree it
// was built in (the tests) also finds the modules built there. nullptr when none loads;
// error then says, file by file, why.
QObject* LoadProgramModule(const QString& fileName, QString* error = nullptr);
