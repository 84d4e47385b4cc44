#pragma once
// The compile driver: fills the compiler hooks of the script engine (begin, compile, end).
#include "Plix.h"

// Installs the compiler and the built-in library (which scInit_Engine registers, so call this
// before the first scInit_Engine).
void scInstall_Compiler();
// Preprocesses and compiles a source record and writes the image.
scScript* sciCompileSource(struct scSource* src);
