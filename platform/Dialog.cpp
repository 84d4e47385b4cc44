/*
 * Keeps the state of a dialog's controls and turns user actions into messages for the dialog
 * procedure. Calls name a control by id; Find turns the id into an index that serves both the
 * template and the parallel state list, and a negative index makes the call do nothing or give its
 * empty value. The setters used by the procedure change state silently, while the user actions
 * check that the control is enabled and then send a command.
 */
#include "Dialog.h"

#include <algorithm>

// The state list is sized from the member, not from the parameter, which has been moved from by
// then; this relies on the template being declared first.
CWDialog::CWDialog(CWDialogTemplate tmpl)
    : m_Template(std::move(tmpl)), m_Controls(m_Template.controls.size()) {}

bool CWDialog::Send(CWDialogMessage msg, int id, int code) {
    return m_Procedure && m_Procedure(msg, id, code);
}

int CWDialog::Find(int id) const {
    // Many controls can share this id, so it can't pick out one of them.
    if (id == IDC_STATIC) return -1;
    for (size_t i = 0; i < m_Template.controls.size(); ++i)
        if (m_Template.controls[i].nId == id) return int(i);
    return -1;
}

void CWDialog::EnableControl(int id, bool bEnable) {
    int i = Find(id);
    if (i >= 0) m_Controls[size_t(i)].bEnabled = bEnable;
}

bool CWDialog::IsControlEnabled(int id) const {
    int i = Find(id);
    return i >= 0 && m_Controls[size_t(i)].bEnabled;
}

void CWDialog::CheckButton(int id, bool bCheck) {
    int i = Find(id);
    if (i >= 0) m_Controls[size_t(i)].bChecked = bCheck;
}

bool CWDialog::IsButtonChecked(int id) const {
    int i = Find(id);
    return i >= 0 && m_Controls[size_t(i)].bChecked;
}

void CWDialog::ResetContent(int id) {
    int i = Find(id);
    if (i < 0) return;
    m_Controls[size_t(i)].items.clear();
    m_Controls[size_t(i)].nSelected = CB_ERR;
}

int CWDialog::AddString(int id, const std::string& text) {
    int i = Find(id);
    if (i < 0) return CB_ERR;
    Control& c = m_Controls[size_t(i)];
    // After the last item that sorts before or with it, as a sorted list box inserts.
    auto at = std::upper_bound(c.items.begin(), c.items.end(), text,
                               [](const std::string& t, const Item& item) { return t < item.strText; });
    // Taken before the insertion, which invalidates the iterator. With items "a" and "c", adding
    // "b" gives index 1; a selection on "c" then moves from 1 to 2 below, so the same item stays
    // selected.
    int index = int(at - c.items.begin());
    c.items.insert(at, Item{text, 0});
    if (c.nSelected >= index) ++c.nSelected;
    return index;
}

void CWDialog::SetItemData(int id, int index, intptr_t data) {
    int i = Find(id);
    if (i < 0) return;
    Control& c = m_Controls[size_t(i)];
    if (index >= 0 && size_t(index) < c.items.size()) c.items[size_t(index)].data = data;
}

intptr_t CWDialog::GetItemData(int id, int index) const {
    int i = Find(id);
    if (i < 0) return CB_ERR;
    const Control& c = m_Controls[size_t(i)];
    if (index < 0 || size_t(index) >= c.items.size()) return CB_ERR;
    return c.items[size_t(index)].data;
}

int CWDialog::GetCount(int id) const {
    int i = Find(id);
    return i < 0 ? 0 : int(m_Controls[size_t(i)].items.size());
}

std::string CWDialog::GetItemText(int id, int index) const {
    int i = Find(id);
    if (i < 0) return {};
    const Control& c = m_Controls[size_t(i)];
    if (index < 0 || size_t(index) >= c.items.size()) return {};
    return c.items[size_t(index)].strText;
}

void CWDialog::SetCurSel(int id, int index) {
    int i = Find(id);
    if (i < 0) return;
    Control& c = m_Controls[size_t(i)];
    c.nSelected = index >= 0 && size_t(index) < c.items.size() ? index : CB_ERR;
}

int CWDialog::GetCurSel(int id) const {
    int i = Find(id);
    return i < 0 ? CB_ERR : m_Controls[size_t(i)].nSelected;
}

// Only records the end: the loop that shows the dialog has to look at HasEnded and stop.
void CWDialog::EndDialog(int result) {
    m_bEnded = true;
    m_nResult = result;
}

void CWDialog::Click(int id) {
    int i = Find(id);
    if (i < 0 || !m_Controls[size_t(i)].bEnabled) return;
    const std::vector<CWControlTemplate>& t = m_Template.controls;
    switch (t[size_t(i)].kind) {
    case CWControlKind::AutoRadio: {
        // The run of radio buttons around this one forms its group.
        size_t first = size_t(i), last = size_t(i);
        // A control of another kind ends the run. With radio buttons at positions 2 to 4 and a
        // click on 3, first becomes 2 and last 4, and only 3 ends up checked.
        while (first > 0 && t[first - 1].kind == CWControlKind::AutoRadio)
            --first;
        while (last + 1 < t.size() && t[last + 1].kind == CWControlKind::AutoRadio)
            ++last;
        for (size_t k = first; k <= last; ++k)
            m_Controls[k].bChecked = k == size_t(i);
        break;
    }
    case CWControlKind::AutoCheckBox:
        m_Controls[size_t(i)].bChecked = !m_Controls[size_t(i)].bChecked;
        break;
    case CWControlKind::DefPushButton:
    case CWControlKind::PushButton:
        break;
    default:
        return; // group boxes, texts and lists send no clicks
    }
    // Sent after the check marks have changed, so the procedure reads the new state.
    Send(CWDialogMessage::Command, id, BN_CLICKED);
}

void CWDialog::SelectItem(int id, int index) {
    int i = Find(id);
    if (i < 0 || !m_Controls[size_t(i)].bEnabled) return;
    if (m_Template.controls[size_t(i)].kind != CWControlKind::SortedCombo) return;
    Control& c = m_Controls[size_t(i)];
    if (index < 0 || size_t(index) >= c.items.size()) return;
    // Set before the message goes out, so the procedure can ask GetCurSel for the new choice;
    // picking the item already selected sends the message too.
    c.nSelected = index;
    Send(CWDialogMessage::Command, id, CBN_SELCHANGE);
}

void CWDialog::PressEnter() {
    // The first default button in template order takes the key. If it is disabled, Click ignores
    // it and no other button is tried.
    for (const CWControlTemplate& c : m_Template.controls)
        if (c.kind == CWControlKind::DefPushButton) {
            Click(c.nId);
            return;
        }
}

void CWDialog::PressEscape() {
    // Cancel is sent even when the dialog has no Cancel button, as the system's dialogs do.
    Send(CWDialogMessage::Command, IDCANCEL, BN_CLICKED);
}
