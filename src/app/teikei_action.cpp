// Template insertion into the focused control.
#include "main.h"

void TMainForm::acTeikeiExecute() {}
