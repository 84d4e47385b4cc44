#pragma once
#include "Vector.h"

class CAMERA;
class SCENE;

// The camera script method CAMERA.PlaceCamera: covers the screen with the loading window (as a
// scene load does), then places the drawing camera at position with Euler angles in degrees.
void CameraPlaceCamera(CAMERA& cam, SCENE& s, float fov, vec3_t position, vec3_t rotation);
