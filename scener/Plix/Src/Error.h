#pragma once
// Error state of the script language, shared by every stage and by the run-time.

// 0 none; compile classes 1 syntax, 2 declarations, 3 code generation, 4 expressions,
// 5 type conversions, 255 internal; 101 run-time.
extern int scErrorNo;
extern char scErrorMsg[1024];
extern char scErrorLine[256];

// Thrown by the compile-error reporter to leave a compile at once; only the compile entry catches it.
struct scCompileAbort {};
