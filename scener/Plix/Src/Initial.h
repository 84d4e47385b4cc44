#pragma once
// Initialisers: globals and static locals become data-initialisation records (bytes and pointer
// fix-ups), locals are set by code (scalars pushed, aggregates copied from a constant image).
#include "Dict.h"

// Compiles the initialiser after "=" (already read). fn is null for globals and static locals.
void sciReadInitialization(scSymbol* fn, scSymbol* sym);
