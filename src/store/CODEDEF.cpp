/*
 * Defines MainForm, a PageHost pointer that starts out null.
 */
#include "CODEDEF.h"

PageHost* MainForm = nullptr;
