#pragma once

// The address of a GL entry point of the current context (extensions and later GL versions);
// null when the driver has none of that name.
void* GetGLProcAddress(const char* name);
