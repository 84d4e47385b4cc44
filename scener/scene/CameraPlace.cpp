/*
 * The cover is created before the camera moves, so the new view is set behind it.
 */
#include "CameraPlace.h"

#include "Camera.h"
#include "SceneLoad.h"

void CameraPlaceCamera(CAMERA& cam, SCENE& s, float fov, vec3_t position, vec3_t rotation) {
    CreateLoadingCover(s);
    cam.m_DrawCamera.Place(position.x, position.y, position.z, rotation.x, rotation.y, rotation.z, fov);
}
