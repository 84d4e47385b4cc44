/*
 * Defines the shared front-end globals and their starting values.
 */
#include "CompileState.h"

int scStage = scstage_IDLE;
char scTitle[128] = "Untitled";
char scAuthor[128] = "Anonymous";

scFrontState g_scFront = {};
