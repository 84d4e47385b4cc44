#include "GameObject.h"
#include "Log.h"
#include "Scene.h"

#include <cstring>

GAME_OBJECT* SCENE::ResolveTarget(uint32_t proxy) {
    if (!proxy) return nullptr;
    return static_cast<GAME_OBJECT*>(scproxyGet(proxy, scProxyTraits<GAME_OBJECT>::Class()));
}

bool SCENE::QueueHasRoom() {
    if (m_MessageQueue.size() < kMaxQueuedMessages) {
        m_bQueueFull = false;
        return true;
    }
    if (!m_bQueueFull)
        WriteLogF("Message queue full (%zu messages): further messages are dropped", m_MessageQueue.size());
    m_bQueueFull = true;
    return false;
}

bool SCENE::PostMessage(message& m) {
    if (!m.p_target) {
        // Scripts may leave the name without its terminator.
        char name[sizeof m.targetname + 1];
        std::memcpy(name, m.targetname, sizeof m.targetname);
        name[sizeof m.targetname] = 0;
        GAME_OBJECT* target = FindObjectByName(name);
        m.p_target = target ? target->GetProxy() : 0;
        if (!m.p_target) return false;
    }
    if (!QueueHasRoom()) return false;
    // Copied before the queue grows: m may itself lie in the queue.
    CWQueuedMessage entry;
    entry.msg = m;
    if (m_MessageQueue.size() == m_MessageQueue.capacity())
        m_MessageQueue.reserve(m_MessageQueue.size() + kQueueStep);
    m_MessageQueue.push_back(std::move(entry));
    return true;
}

bool SCENE::PostLoadScene(const char* fileName) {
    if (!QueueHasRoom()) return false;
    CWQueuedMessage entry;
    std::memset(&entry.msg, 0, sizeof entry.msg);
    entry.msg.message_id = EM_LOAD_SCENE;
    entry.bLoadScene = true;
    entry.strFileName = fileName ? fileName : "";
    if (m_MessageQueue.size() == m_MessageQueue.capacity())
        m_MessageQueue.reserve(m_MessageQueue.size() + kQueueStep);
    m_MessageQueue.push_back(std::move(entry));
    return true;
}

void SCENE::TraceMessage(const message& m, const GAME_OBJECT* target) const {
    if (!m_MessageTrace) return;
    char line[160];
    std::snprintf(line, sizeof line, "message %d to '%s' lparam %d rparam %d", m.message_id,
                  target ? target->GetName() : "", m.lparam, m.rparam);
    m_MessageTrace(line);
}

void SCENE::DispatchMessages() {
    if (m_bDelivering) return;
    m_bDelivering = true;
    const uint32_t generation = m_nQueueGeneration;
    const size_t n = m_MessageQueue.size();
    for (size_t k = 0; k < n && generation == m_nQueueGeneration; ++k) {
        // A copy: handlers may make the queue grow and move.
        const CWQueuedMessage entry = m_MessageQueue[k];
        const message& m = entry.msg;
        if (m.message_id & kEngineMessageBit) {
            // Only the engine's own load is acted on; every other such id is dropped.
            if (m.message_id != EM_LOAD_SCENE || !entry.bLoadScene) continue;
            TraceMessage(m, nullptr);
            m_nSkipFrames = 0;
            m_pPass->LoadSceneFile(*this, entry.strFileName);
            m_pPicked = nullptr;
            SetCursorType(CUR_ARROW);
            continue;
        }
        GAME_OBJECT* target = ResolveTarget(m.p_target);
        if (!target) continue; // removed (or never a game object)
        TraceMessage(m, target);
        if (IObjectScript* script = target->GetObjectScript()) script->Dispatch(m);
        if (m.message_id == EM_DESTROY) {
            // The script may have deleted its object meanwhile.
            if (GAME_OBJECT* still = ResolveTarget(m.p_target)) RemoveObject(still);
        }
    }
    // A queue thrown away during delivery holds only what was posted after that.
    if (generation == m_nQueueGeneration)
        m_MessageQueue.erase(m_MessageQueue.begin(), m_MessageQueue.begin() + static_cast<std::ptrdiff_t>(n));
    m_bDelivering = false;
    if (m_bOctreeStale && !m_bWalkingOctree) BuildOctree(false);
}
