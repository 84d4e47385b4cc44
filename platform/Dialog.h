#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A modal dialog in place of the system's dialog templates and controls. The template lists the
// controls with their ids, texts and rectangles in dialog units; CWDialog keeps each control's
// state (enabled, checked, list items) and turns what the user does into the messages a dialog
// procedure receives. Drawing and input are DialogView.h; this part has no display, so dialog
// logic is tested by calling the user actions directly.

enum class CWControlKind {
    DefPushButton, // Enter presses it too
    PushButton,
    GroupBox,
    AutoRadio,    // checks itself and unchecks the other radio buttons of its run in the template
    AutoCheckBox, // toggles itself
    Static,
    SortedCombo, // drop-down list whose items are kept sorted by their text
};

// Ids and notifications as the dialog procedure sees them.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDC_STATIC = -1;
constexpr int BN_CLICKED = 0;
constexpr int CBN_SELCHANGE = 1;
constexpr int CB_ERR = -1;

struct CWControlTemplate {
    int nId = IDC_STATIC;
    CWControlKind kind = CWControlKind::Static;
    std::string strText; // UTF-8
    int x = 0, y = 0, w = 0, h = 0;
};

struct CWDialogTemplate {
    std::string strCaption; // UTF-8
    int nWidth = 0, nHeight = 0;
    std::vector<CWControlTemplate> controls;
};

enum class CWDialogMessage {
    InitDialog, // before the dialog is shown; ending the dialog here closes it unseen
    Command,    // id, notification
};

class CWDialog {
  public:
    // The dialog procedure: returns whether it handled the message.
    using Procedure = std::function<bool(CWDialogMessage msg, int id, int code)>;

    explicit CWDialog(CWDialogTemplate tmpl);

    const CWDialogTemplate& Template() const { return m_Template; }
    void SetProcedure(Procedure proc) { m_Procedure = std::move(proc); }
    // Sends the message to the procedure; false when there is none or it did not handle it.
    bool Send(CWDialogMessage msg, int id = 0, int code = 0);

    // What the procedure does to its controls. Ids not in the template are ignored (reads give
    // false, 0 or CB_ERR).
    void EnableControl(int id, bool bEnable);
    bool IsControlEnabled(int id) const;
    void CheckButton(int id, bool bCheck);
    bool IsButtonChecked(int id) const;

    void ResetContent(int id);
    // Inserts at the place the text sorts to (byte order); returns the item's index.
    int AddString(int id, const std::string& text);
    void SetItemData(int id, int index, intptr_t data);
    intptr_t GetItemData(int id, int index) const;
    int GetCount(int id) const;
    std::string GetItemText(int id, int index) const;
    // CB_ERR (or any index out of range) selects nothing.
    void SetCurSel(int id, int index);
    int GetCurSel(int id) const;

    void EndDialog(int result);
    bool HasEnded() const { return m_bEnded; }
    int Result() const { return m_nResult; }

    // What the user does. Disabled controls and unknown ids do nothing.
    void Click(int id);                 // push button, radio button, check box
    void SelectItem(int id, int index); // picks a list item
    void PressEnter();                  // the default push button
    void PressEscape();                 // Cancel

  private:
    struct Item {
        std::string strText;
        intptr_t data = 0;
    };
    struct Control {
        bool bEnabled = true;
        bool bChecked = false;
        std::vector<Item> items;
        int nSelected = CB_ERR;
    };
    int Find(int id) const;

    CWDialogTemplate m_Template;
    std::vector<Control> m_Controls; // parallel to the template's controls
    Procedure m_Procedure;
    bool m_bEnded = false;
    int m_nResult = 0;
};
