// Save games: the record, its thumbnail texture and the time text, from the working folder.
#include "FuzzSupport.h"
#include "QuestState.h"
#include "TextureHost.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::NeedGL();
    static const bool entered = chdir(fuzz::Folder().Path().c_str()) == 0;
    if (!entered) std::abort();
    fuzz::Folder().Put("slot.sav", data, size);
    auto state = std::make_unique<QUEST_STATE>();
    state->LoadGame("slot.sav");
    state->GetTimeFromFile("slot.sav");
    g_TextureHost.Clear();
    return 0;
}
