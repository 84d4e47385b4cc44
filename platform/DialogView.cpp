/*
 * Shows a CWDialog in an SDL window of its own, drawn with Dear ImGui over OpenGL, and runs it
 * until the dialog procedure ends it. Each pass of the loop takes the waiting events, lays out the
 * controls from the dialog's current state, draws them, and then hands at most one user action
 * back to the dialog. The dialog stays the sole owner of control state: the drawing code reads it
 * and reports what was done. Leaving the loop destroys the window object, which releases
 * everything it opened.
 */
#include "DialogView.h"

#include "GameWindow.h"
#include "Log.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>
#include <backends/imgui_impl_opengl2.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <cstdio>

namespace {

const char kFontPath[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr float kFontSize = 14.0f; // a 10-unit high radio button or check box is one text line

// The window, its GL context and the GUI context, torn down in reverse.
class DialogWindow {
  public:
    // Also cleans up after an Open that failed halfway, so the early returns there release nothing
    // themselves.
    ~DialogWindow() { Close(); }

    bool Open(const CWDialogTemplate& t) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            WriteLogF("Dialog: video init failed: %s", SDL_GetError());
            return false;
        }
        // Set as soon as the subsystem has started, so Close balances exactly the one successful
        // init.
        m_bVideo = true;
        // SDL applies GL attributes when it creates a window, so they have to be in place before
        // the next call.
        CWGameWindow::SetContextAttributes();
        m_pWindow = SDL_CreateWindow(t.strCaption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     t.nWidth * kDialogUnitX, t.nHeight * kDialogUnitY, SDL_WINDOW_OPENGL);
        if (!m_pWindow) {
            WriteLogF("Dialog: window creation failed: %s", SDL_GetError());
            return false;
        }
        SDL_RaiseWindow(m_pWindow);
        m_context = SDL_GL_CreateContext(m_pWindow);
        if (!m_context || SDL_GL_MakeCurrent(m_pWindow, m_context) != 0) {
            WriteLogF("Dialog: no GL context: %s", SDL_GetError());
            return false;
        }
        SDL_GL_SetSwapInterval(1); // a failure only means no vsync

        IMGUI_CHECKVERSION();
        m_pGui = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr; // nothing of the dialog is stored
        io.LogFilename = nullptr;
        ImGui::StyleColorsLight();
        ImGuiStyle& style = ImGui::GetStyle();
        style.WindowPadding = ImVec2(0, 0);
        style.WindowBorderSize = 0;
        style.WindowRounding = 0;
        // Opened once just to see that it exists, because ImGui asserts on a font file it can't
        // load. The Cyrillic range includes the basic Latin letters as well.
        if (FILE* f = std::fopen(kFontPath, "rb")) {
            std::fclose(f);
            io.Fonts->AddFontFromFileTTF(kFontPath, kFontSize, nullptr, io.Fonts->GetGlyphRangesCyrillic());
        } else {
            WriteLogF("Dialog: font %s is missing; Cyrillic texts will not show", kFontPath);
            io.Fonts->AddFontDefault();
        }
        m_bSdlBackend = ImGui_ImplSDL2_InitForOpenGL(m_pWindow, m_context);
        // Tried only once the SDL backend is up, so this one flag being false covers a failure of
        // either.
        m_bGlBackend = m_bSdlBackend && ImGui_ImplOpenGL2_Init();
        if (!m_bGlBackend) {
            WriteLog("Dialog: GUI backends failed");
            return false;
        }
        return true;
    }

    void Close() {
        // The backends go first: they keep data in the GUI context, and the renderer still needs
        // the GL context to delete its font texture.
        if (m_bGlBackend) ImGui_ImplOpenGL2_Shutdown();
        if (m_bSdlBackend) {
            ImGui_ImplSDL2_Shutdown();
            // The backend lets a click into an unfocused window through; the game window keeps
            // the usual behaviour.
            SDL_ResetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH);
        }
        if (m_pGui) ImGui::DestroyContext(m_pGui);
        if (m_context) SDL_GL_DeleteContext(m_context);
        if (m_pWindow) SDL_DestroyWindow(m_pWindow);
        if (m_bVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        // Clearing the flags and pointers makes a second Close harmless.
        m_bGlBackend = m_bSdlBackend = m_bVideo = false;
        m_pGui = nullptr;
        m_context = nullptr;
        m_pWindow = nullptr;
    }

    SDL_Window* Window() const { return m_pWindow; }

  private:
    bool m_bVideo = false;
    SDL_Window* m_pWindow = nullptr;
    SDL_GLContext m_context = nullptr;
    ImGuiContext* m_pGui = nullptr;
    bool m_bSdlBackend = false, m_bGlBackend = false;
};

// What the user did in one frame; applied once the frame's controls are laid out, so the
// procedure never changes a control while it is being drawn.
struct Action {
    enum { None, Click, Select, Enter, Escape } kind = None;
    int nId = 0;
    // The item's place in its list; read for Select alone.
    int nIndex = 0;
};

void DrawGroupBox(const CWControlTemplate& c, bool bEnabled) {
    CWPixelRect r = DialogControlRect(c);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    float half = ImGui::GetFontSize() / 2;
    ImU32 line = ImGui::GetColorU32(ImGuiCol_Border);
    // The top edge is lowered by half a text line so that it runs through the middle of the
    // caption. With a 14-pixel font and r.y at 20, the edge is at 27 and the caption spans about
    // 20 to 34.
    dl->AddRect(ImVec2(float(r.x), float(r.y) + half), ImVec2(float(r.x + r.w), float(r.y + r.h)), line);
    if (c.strText.empty()) return;
    // The caption interrupts the top line.
    ImVec2 size = ImGui::CalcTextSize(c.strText.c_str());
    ImVec2 at(float(r.x) + 2 * half, float(r.y));
    // Painted over the edge, 2 pixels wider than the text on both sides, and therefore before the
    // text.
    dl->AddRectFilled(ImVec2(at.x - 2, at.y), ImVec2(at.x + size.x + 2, at.y + size.y),
                      ImGui::GetColorU32(ImGuiCol_WindowBg));
    dl->AddText(at, ImGui::GetColorU32(bEnabled ? ImGuiCol_Text : ImGuiCol_TextDisabled), c.strText.c_str());
}

Action DrawControls(const CWDialog& dialog) {
    Action action;
    const std::vector<CWControlTemplate>& controls = dialog.Template().controls;
    for (size_t i = 0; i < controls.size(); ++i) {
        const CWControlTemplate& c = controls[i];
        CWPixelRect r = DialogControlRect(c);
        // IsControlEnabled gives false for IDC_STATIC, since that id is never looked up; without
        // the second test such labels and boxes would be drawn greyed out.
        bool bEnabled = dialog.IsControlEnabled(c.nId) || c.nId == IDC_STATIC;
        // ImGui tells widgets apart by label; the position in the template keeps two controls with
        // equal or empty texts from being taken for one.
        ImGui::PushID(int(i));
        ImGui::BeginDisabled(!bEnabled);
        ImGui::SetCursorPos(ImVec2(float(r.x), float(r.y)));
        switch (c.kind) {
        case CWControlKind::DefPushButton:
        case CWControlKind::PushButton: {
            bool bDefault = c.kind == CWControlKind::DefPushButton;
            if (bDefault) ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
            if (ImGui::Button(c.strText.c_str(), ImVec2(float(r.w), float(r.h))))
                action = {Action::Click, c.nId};
            if (bDefault) ImGui::PopStyleVar();
            break;
        }
        case CWControlKind::GroupBox:
            DrawGroupBox(c, bEnabled);
            break;
        case CWControlKind::AutoRadio:
            if (ImGui::RadioButton(c.strText.c_str(), dialog.IsButtonChecked(c.nId)))
                action = {Action::Click, c.nId};
            break;
        case CWControlKind::AutoCheckBox: {
            bool bChecked = dialog.IsButtonChecked(c.nId);
            // The widget flips only the local copy. The real toggle happens in CWDialog::Click, so
            // writing the copy back as well would undo it.
            if (ImGui::Checkbox(c.strText.c_str(), &bChecked)) action = {Action::Click, c.nId};
            break;
        }
        case CWControlKind::Static:
            ImGui::TextUnformatted(c.strText.c_str());
            break;
        case CWControlKind::SortedCombo: {
            int sel = dialog.GetCurSel(c.nId);
            // With nothing selected sel is CB_ERR, for which GetItemText gives an empty string,
            // and the closed list shows blank.
            std::string preview = dialog.GetItemText(c.nId, sel);
            ImGui::SetNextItemWidth(float(r.w));
            if (ImGui::BeginCombo("##list", preview.c_str())) {
                for (int k = 0; k < dialog.GetCount(c.nId); ++k) {
                    // Keeps list items with the same text apart.
                    ImGui::PushID(k);
                    if (ImGui::Selectable(dialog.GetItemText(c.nId, k).c_str(), k == sel))
                        action = {Action::Select, c.nId, k};
                    ImGui::PopID();
                }
                ImGui::EndCombo();
            }
            break;
        }
        }
        ImGui::EndDisabled();
        ImGui::PopID();
    }
    return action;
}

bool KeyPressed(ImGuiKey key) {
    // The false turns off key repeat, so a key held down counts once.
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false);
}

} // namespace

CWPixelRect DialogControlRect(const CWControlTemplate& c) {
    return {c.x * kDialogUnitX, c.y * kDialogUnitY, c.w * kDialogUnitX, c.h * kDialogUnitY};
}

int RunModalDialog(CWDialog& dialog, const CWDialogViewOptions& options) {
    // Sent before the window opens, so the procedure can set up the controls ahead of the first
    // frame.
    dialog.Send(CWDialogMessage::InitDialog);
    if (dialog.HasEnded()) return dialog.Result();

    DialogWindow window;
    if (!window.Open(dialog.Template())) return -1;
    // With either hook set the loop never waits for events and runs frame after frame. Otherwise
    // frames 0 and 1 are drawn at once, and from frame 2 on it sleeps until an event comes or 250
    // ms pass. The wait gets no event pointer, which leaves the event queued for the poll loop.
    bool bDriven = options.beforeFrame || options.afterFrame;
    for (int frame = 0; !dialog.HasEnded(); ++frame) {
        // Drawn again on every event, and now and then for the GUI's own animation.
        if (!bDriven && frame > 1) SDL_WaitEventTimeout(nullptr, 250);
        SDL_Event e;
        bool bClose = false;
        while (SDL_PollEvent(&e)) {
            ImGui_ImplSDL2_ProcessEvent(&e);
            if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE))
                bClose = true;
        }
        if (bClose) {
            // Closing the window is only a request: the procedure gets Cancel, and if it doesn't
            // end the dialog the loop carries on.
            dialog.PressEscape();
            if (dialog.HasEnded()) break;
        }

        ImGui_ImplOpenGL2_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        // Runs after the backends have updated the input state and before ImGui reads it, so the
        // hook can supply input of its own.
        if (options.beforeFrame) options.beforeFrame(frame);
        ImGui::NewFrame();
        ImGuiIO& io = ImGui::GetIO();
        // Enter and Esc belong to an open list first.
        bool bPopup = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("##dialog", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
        Action action = DrawControls(dialog);
        ImGui::End();
        // A control used in this frame takes precedence over the keys.
        if (action.kind == Action::None && !bPopup) {
            if (KeyPressed(ImGuiKey_Escape))
                action.kind = Action::Escape;
            else if (KeyPressed(ImGuiKey_Enter) || KeyPressed(ImGuiKey_KeyPadEnter))
                action.kind = Action::Enter;
        }
        ImGui::Render();

        ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
        // The display size is in window units, the viewport in pixels: a width of 400 at a
        // framebuffer scale of 2 gives 800.
        glViewport(0, 0, int(io.DisplaySize.x * io.DisplayFramebufferScale.x),
                   int(io.DisplaySize.y * io.DisplayFramebufferScale.y));
        glClearColor(bg.x, bg.y, bg.z, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
        // Called before the swap, while the back buffer still holds the finished frame; after it
        // the contents are undefined.
        if (options.afterFrame) options.afterFrame(frame);
        SDL_GL_SwapWindow(window.Window());

        // The procedure runs inside these calls. If it ends the dialog, the loop condition sees
        // that before another frame starts.
        switch (action.kind) {
        case Action::Click:
            dialog.Click(action.nId);
            break;
        case Action::Select:
            dialog.SelectItem(action.nId, action.nIndex);
            break;
        case Action::Enter:
            dialog.PressEnter();
            break;
        case Action::Escape:
            dialog.PressEscape();
            break;
        case Action::None:
            break;
        }
    }
    return dialog.Result();
}
