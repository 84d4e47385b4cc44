#pragma once
#include <cstdint>

class CWXmlNode;
class GAME_OBJECT;
class SCENE;
struct CWSceneCamera;

// Loads one scene file into the scene: every top-level "scene" element in document order, each
// with its sections in the fixed order resources, static, dynamic and interface objects, camera,
// stream_sound, string_table, lightning, fog, then the octree rebuild. A load only adds objects,
// resource locations and texts; it replaces the camera (when the file has one), the shadow offset
// (500 unless the file says otherwise), the ambient colour, the fog settings and the octree.
// False, with nothing changed, when no resource location holds the file, it cannot be read or it
// does not parse.
bool LoadSceneFile(SCENE& scene, const char* fileName);

// The object factory: the object of an object element, put into list 0 (static), 1 (dynamic) or 2
// (interface, by depth), or into none for any other number (the caller then owns it), with
// EM_CREATE posted to it. The name "cursor" makes it the scene's cursor object. Null when the node
// is not an object element or has no position child.
GAME_OBJECT* CreateObjectFromXML(SCENE& scene, const CWXmlNode* node, int32_t list);

// The section readers, each given the first child of a scene element and walking its siblings.
void ReadSceneResources(const CWXmlNode* first);
void ReadSceneObjects(SCENE& scene, const CWXmlNode* first, int32_t list);
void ReadSceneCamera(SCENE& scene, const CWXmlNode* first);
void ReadSceneStreamSound(SCENE& scene, const CWXmlNode* first);
void ReadSceneStringTable(SCENE& scene, const CWXmlNode* first);
void ReadSceneLightning(const CWXmlNode* first);
void ReadSceneFog(const CWXmlNode* first);

// A camera element: fov (degrees, kept when absent), position and rotation (degrees) children;
// the matrix is Rz x Ry x Rx with the position as its translation. The scale stays.
void ReadSceneCameraXML(const CWXmlNode* element, CWSceneCamera& camera);
