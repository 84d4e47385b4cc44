#pragma once

// Display-list cache keyed by primitive kind and parameters (doubles compared exactly), and the
// solid sphere drawn from it. Lists are compiled once per parameter set and replayed afterwards.
constexpr int kDisplayListSphere = 10;

// Draws a solid sphere of the radius at the current model-view position.
void DrawSphere(double radius);

// The list recorded for these parameters, or 0.
unsigned FindDisplayList(int kind, const double* params, int count);
// Makes a new list (glGenLists) for these parameters, copies them and caches it first in its kind;
// the caller records it. 0 when GL gives no list or the kind is unknown; nothing is cached then.
unsigned AddDisplayList(int kind, const double* params, int count);
bool SameParams(const double* a, const double* b, int count);
// Cached lists of a kind (for checks).
int DisplayListCount(int kind);
// Drops every cached entry without touching GL: the lists went with their context.
void ForgetDisplayLists();
