#pragma once
// The C run-time functions that scripts import: sprintf (our own formatter over the script's
// argument words), sin, cos, sinf, cosf, rand and srand (the engine's generator).

// Registers "sprintf", "srand", "sin", "cos", "rand", "cosf" and "sinf".
void scRegister_C_Runtime();
