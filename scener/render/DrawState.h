#pragma once

// Pass state the scene's components change around their drawing (beside CAMERA::SetColor).
// Colour writes on or off (off: only depth and stencil are written).
void SetColourWrites(bool bOn);
// Back faces culled (on) or drawn.
void SetBackFaceCulling(bool bOn);
