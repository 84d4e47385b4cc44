#pragma once
// Assembles the compiled-script image from the code generator's buffers at the end of a compile:
// header, sections, export and import tables, code, initialisation records and constants.
#include "Plix.h"

// Closes the initialisation routine, checks for functions never defined, emits the clean-up
// routine and returns the image as a new block (null when it does not fit the script space).
scScript* sciWriteImage();
