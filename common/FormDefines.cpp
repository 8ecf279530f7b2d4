/*
 * Holds the global form pointer, null until a program creates one.
 */
#include "common/FormDefines.h"

TFrmDefines* FrmDefines = nullptr;
