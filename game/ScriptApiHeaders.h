#pragma once
// The texts of the internal script headers "scener", "input" and "queststate". The script engine
// keeps only pointers to them, so they are static data that lives as long as the program.

extern const char kScenerHeader[];
extern const char kInputHeader[];
extern const char kQuestStateHeader[];
