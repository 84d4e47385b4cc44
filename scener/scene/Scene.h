#pragma once
#include "CWArray.h"
#include "CWString.h"
#include "Camera.h"
#include "Current.h"
#include "Frustum.h"
#include "Log.h"
#include "Message.h"
#include "Octree.h"
#include "SceneStream.h"
#include "StringTable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class GAME_OBJECT;
class LINK;

// The game clock, set by the scene pass.
extern int32_t g_nSceneTime;       // milliseconds
extern float g_fGameSpeed;         // scene time per wall-clock time
extern int32_t g_nFrameStep;       // the scene time's advance in this frame
extern uint32_t g_dwFrameWallTime; // timeGetTime of this scene pass

class SCENE;

// Seam for services: what the scene pass needs from modules built on top of the scene is this
// interface, implemented by the engine and passed to the scene's constructor. The defaults are the
// scene on its own: the input poll polls the platform's input layer, no streams, shadows off, no
// scene-file reader, no animation cache.
class IScenePass {
  public:
    virtual ~IScenePass() = default;
    virtual void PollInput();
    virtual void UpdateStreams() {}
    virtual bool EnableShadows() { return false; } // the enableshadows setting
    virtual void LoadSceneFile(SCENE& scene, const CWString& name) {}
    virtual void EmptyAnimationCache() {} // SCENE.Delete (255)
};

// A queued message with what only the engine may carry: the file name of a scene load.
struct CWQueuedMessage {
    message msg;
    bool bLoadScene = false;
    CWString strFileName;
};

// The scene: the objects of a location in three lists, the octree of the static ones, the message
// queue and the scene pass that delivers, updates and draws once per frame.
//
// The lists own their objects. Every pointer the scene keeps to an object (lists, octree, visible
// objects, picked and cursor object) is forgotten through the "object destroyed" notice, so an
// object deleted by other means than RemoveObject leaves the scene too. Queued targets are
// proxies: a message whose target died resolves to nothing and is dropped.
class SCENE : public CWCurrent<SCENE> {
  public:
    static constexpr int32_t kMaxVisible = 1000;
    static constexpr int32_t kQueueStep = 1000;
    // Queued messages at most: far beyond what a real game posts between two frames; a script that
    // posts without end has its further messages dropped, with one log text per overflow.
    static constexpr size_t kMaxQueuedMessages = 100000;
    static constexpr int32_t kOctreeDepth = 10;

    // pass: the services of the modules above (null: the defaults of IScenePass); it outlives the scene.
    explicit SCENE(IScenePass* pass = nullptr, std::unique_ptr<CWSceneStream> music = nullptr);
    ~SCENE();
    SCENE(const SCENE&) = delete;
    SCENE& operator=(const SCENE&) = delete;

    // The scene pass.
    void RunFrame();
    // The next pass advances the clock by nothing.
    void RestartClock();
    // Step 3 of the pass: timeGetTime, the step at the game speed, the clock globals.
    void AdvanceClock();
    void DispatchMessages();

    // Appends a copy; resolves a null target by name into the caller's record first (false and
    // nothing queued when no object bears the name).
    bool PostMessage(message& m);
    // The engine's scene load, delivered in the next pass. Scripts cannot post one.
    bool PostLoadScene(const char* fileName);
    // Takes the object out of the scene and deletes it.
    void RemoveObject(GAME_OBJECT* obj);

    GAME_OBJECT* FindObjectByName(const char* name) const;
    // The first game object of that name along link's chain; names compare byte for byte.
    static GAME_OBJECT* FindInChain(LINK* link, const char* name);
    static int32_t AddObject(CWArray<GAME_OBJECT*>& list, GAME_OBJECT* obj);
    // Ascending bone-0 z, after the entries of equal z; an object without bones counts as z 0.
    static int32_t InsertObjectByDepth(CWArray<GAME_OBJECT*>& list, GAME_OBJECT* obj);

    // Culling.
    void CalcFrustum();
    int32_t IsObjectVisible(const GAME_OBJECT* obj) const;
    void RenderOctreeNode(CWOctreeNode& node, bool inside);
    void BuildOctree(bool update);
    void EmptyOctree();

    // The interface pass and the shadow pass of the scene pass.
    void RenderInterface();
    void RenderShadows();

    // Script methods.
    int32_t GetTime() const { return g_nSceneTime; }
    void Add(GAME_OBJECT* p_obj, int32_t objclass);
    void Delete(int32_t cl_type = 0xFF);
    void DeleteObject(LINK* p_link);
    void SetCursorType(int32_t type);
    int32_t GetCursorType() const { return m_nCursorType; }
    // Picking moves the cursor object with the mouse (interface coordinates).
    void SetCursorPosition(vec3_t v);

    // A line for every delivered message (the headless runner's trace); empty: none.
    void SetMessageTrace(LogSink sink) { m_MessageTrace = std::move(sink); }
    int32_t GetQueuedCount() const { return static_cast<int32_t>(m_MessageQueue.size()); }
    const CWQueuedMessage& GetQueued(int32_t index) const {
        return m_MessageQueue[static_cast<size_t>(index)];
    }

    int32_t m_nSkipFrames = 0;
    CWArray<GAME_OBJECT*> m_StaticObjects;
    CWArray<GAME_OBJECT*> m_DynamicObjects;
    CWArray<GAME_OBJECT*> m_InterfaceObjects;
    GAME_OBJECT* m_VisibleObjects[kMaxVisible] = {};
    int32_t m_nVisibleCount = 0;
    CWStringTable m_StringTable;
    CWOctree m_Octree;
    bool m_bDrawInterface = true;
    CWFrustum m_Planes;
    CWSceneCamera m_Camera;
    bool m_bCameraSet = false;
    GAME_OBJECT* m_pPicked = nullptr;
    GAME_OBJECT* m_pCursor = nullptr;
    int32_t m_nCursorType = CUR_ARROW;

    IScenePass& Pass() const { return *m_pPass; }
    // The music of the scene file's stream_sound; null without a sound module (nothing opens).
    std::unique_ptr<CWSceneStream> m_BackgroundStream;

  private:
    // Forgets every reference to a link that is being destroyed.
    void ForgetLink(const LINK* p);
    static GAME_OBJECT* ResolveTarget(uint32_t proxy);
    void TraceMessage(const message& m, const GAME_OBJECT* target) const;
    // The walk with the planes still to test (none: the node is inside).
    void WalkOctreeNode(CWOctreeNode& node, uint32_t planes);

    // Whether the queue can take one more message; logs the first refusal of an overflow.
    bool QueueHasRoom();

    std::vector<CWQueuedMessage> m_MessageQueue;
    bool m_bQueueFull = false;
    // Changes whenever the queue is thrown away, so a delivery under way notices.
    uint32_t m_nQueueGeneration = 0;
    bool m_bDelivering = false;
    // The octree is being walked: a static object that dies then only leaves a blank entry, and the
    // rebuild waits until the walk is over.
    bool m_bWalkingOctree = false;
    bool m_bOctreeStale = false;
    int m_nDestroyedHook = 0;
    LogSink m_MessageTrace;
    IScenePass* m_pPass;
};

// The script function GameSpeed.
void GameSpeed(float speed);

// The scene the engine built (the script variable `scene` acts on it); one must be alive.
SCENE& scene();
