/*
 * Defines the shared error number, message and source line, initially clear.
 */
#include "Error.h"

int scErrorNo = 0;
char scErrorMsg[1024] = {};
char scErrorLine[256] = {};
