/*
 * Generates the placeholder script functions from the WL_SCRIPT_STUBS list, one definition for
 * each entry.
 */
#include "ScriptStubs.h"

#include "Log.h"

// The parameters stay unnamed: a stub reads none of them.
#define WL_DEFINE_SCRIPT_STUB(R, fn, name, params)                                                           \
    R fn params {                                                                                            \
        WriteLog(name);                                                                                      \
        using Result = R;                                                                                    \
        return Result();                                                                                     \
    }
// The alias Result lets the macro value-initialise a pointer type, since GAME_OBJECT*() is not a
// valid expression; the result is null.
WL_SCRIPT_STUBS(WL_DEFINE_SCRIPT_STUB)
#undef WL_DEFINE_SCRIPT_STUB
