/*
 * Exercises the dialog model without a window: a fixture builds one small template, and the tests
 * drive it through the calls a user or a dialog procedure would make. State changes are read back
 * from the controls, while notifications arrive through the installed procedure, which records
 * each Command in order. Comparing that record with a full expected list also shows which calls
 * send nothing.
 */
#include "Dialog.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using K = CWControlKind;

// Two radio runs split by a check box, a list, a default and a plain button.
CWDialogTemplate SmallTemplate() {
    return {"t",
            100,
            50,
            {
                {10, K::AutoRadio, "a", 0, 0, 10, 10},
                {11, K::AutoRadio, "b", 0, 10, 10, 10},
                {20, K::AutoCheckBox, "c", 0, 20, 10, 10},
                {12, K::AutoRadio, "d", 0, 30, 10, 10},
                {30, K::SortedCombo, "", 20, 0, 20, 40},
                {IDOK, K::DefPushButton, "ok", 50, 0, 20, 10},
                {IDCANCEL, K::PushButton, "cancel", 50, 20, 20, 10},
                {IDC_STATIC, K::Static, "text", 50, 40, 20, 10},
            }};
}

class DialogTest : public ::testing::Test {
  protected:
    DialogTest() : m_Dialog(SmallTemplate()) {
        // The procedure is installed in the constructor body, when m_Commands already exists. It
        // holds a pointer to the fixture, so the dialog may call it only while the fixture lives.
        m_Dialog.SetProcedure([this](CWDialogMessage msg, int id, int code) {
            // Other message kinds are accepted but not recorded, so the expected lists hold
            // control notifications only.
            if (msg == CWDialogMessage::Command) m_Commands.emplace_back(id, code);
            return true;
        });
    }
    CWDialog m_Dialog;
    std::vector<std::pair<int, int>> m_Commands;
};

} // namespace

TEST_F(DialogTest, TheListSortsAsTextAndItemDataAndSelectionMoveWithTheirItems) {
    EXPECT_EQ(m_Dialog.AddString(30, "60"), 0);
    m_Dialog.SetItemData(30, 0, 600);
    m_Dialog.SetCurSel(30, 0);
    // AddString returns the index where the text landed. Comparison goes by character, so '1'
    // before '6' decides and the first "60" moves from 0 to 1.
    EXPECT_EQ(m_Dialog.AddString(30, "100"), 0); // "100" sorts before "60"
    m_Dialog.SetItemData(30, 0, 1000);
    EXPECT_EQ(m_Dialog.AddString(30, "60"), 2); // equal texts keep their order of adding
    m_Dialog.SetItemData(30, 2, 601);
    // "75" follows both "60" entries, so it lands at 3. Its item data is not set and must read as
    // 0.
    EXPECT_EQ(m_Dialog.AddString(30, "75"), 3);

    std::vector<std::pair<std::string, intptr_t>> items;
    for (int k = 0; k < m_Dialog.GetCount(30); ++k)
        items.emplace_back(m_Dialog.GetItemText(30, k), m_Dialog.GetItemData(30, k));
    EXPECT_EQ(items, (std::vector<std::pair<std::string, intptr_t>>{
                         {"100", 1000}, {"60", 600}, {"60", 601}, {"75", 0}}));
    // The selection was set at index 0 and followed its item when "100" was put in front.
    EXPECT_EQ(m_Dialog.GetCurSel(30), 1);

    EXPECT_EQ(m_Dialog.GetItemData(30, 4), CB_ERR);
    // With four items the valid indexes are 0 to 3; selecting index 9 clears the selection instead
    // of keeping the old one.
    m_Dialog.SetCurSel(30, 9);
    EXPECT_EQ(m_Dialog.GetCurSel(30), CB_ERR);
    m_Dialog.ResetContent(30);
    EXPECT_EQ(m_Dialog.GetCount(30), 0);
}

TEST_F(DialogTest, ClicksUpdateTheirControlsAndNotifyTheProcedure) {
    // Setting a button from code sends no Command, which is why 12 is absent from the list below.
    m_Dialog.CheckButton(12, true);
    m_Dialog.Click(10);
    m_Dialog.Click(11);
    EXPECT_FALSE(m_Dialog.IsButtonChecked(10));
    EXPECT_TRUE(m_Dialog.IsButtonChecked(11));
    EXPECT_TRUE(m_Dialog.IsButtonChecked(12)); // another run of radio buttons

    m_Dialog.Click(20);
    EXPECT_TRUE(m_Dialog.IsButtonChecked(20));
    m_Dialog.Click(20);
    EXPECT_FALSE(m_Dialog.IsButtonChecked(20));

    m_Dialog.AddString(30, "x");
    m_Dialog.SelectItem(30, 0);
    EXPECT_EQ(m_Dialog.GetCurSel(30), 0);
    // A refused selection must not notify either: the list below holds a single CBN_SELCHANGE.
    m_Dialog.SelectItem(30, 1); // no such item

    // Enter presses the default button, IDOK, and Escape presses IDCANCEL; both arrive as ordinary
    // clicks.
    m_Dialog.PressEnter();
    m_Dialog.PressEscape();
    EXPECT_EQ(m_Commands, (std::vector<std::pair<int, int>>{{10, BN_CLICKED},
                                                            {11, BN_CLICKED},
                                                            {20, BN_CLICKED},
                                                            {20, BN_CLICKED},
                                                            {30, CBN_SELCHANGE},
                                                            {IDOK, BN_CLICKED},
                                                            {IDCANCEL, BN_CLICKED}}));
}

TEST_F(DialogTest, DisabledControlsAndUnknownIdsDoNothing) {
    // The item is added first so that SelectItem names an existing index and can only be stopped
    // by the disabled state.
    m_Dialog.AddString(30, "x");
    for (int id : {10, 20, 30, IDOK})
        m_Dialog.EnableControl(id, false);
    m_Dialog.Click(10);
    m_Dialog.Click(20);
    m_Dialog.SelectItem(30, 0);
    m_Dialog.PressEnter(); // the default button is disabled
    m_Dialog.Click(99);
    m_Dialog.Click(IDC_STATIC);
    EXPECT_TRUE(m_Commands.empty());
    EXPECT_FALSE(m_Dialog.IsButtonChecked(10));
    EXPECT_FALSE(m_Dialog.IsButtonChecked(20));
    EXPECT_EQ(m_Dialog.GetCurSel(30), CB_ERR);

    EXPECT_FALSE(m_Dialog.IsControlEnabled(99));
    EXPECT_EQ(m_Dialog.AddString(99, "x"), CB_ERR);
    EXPECT_EQ(m_Dialog.GetCount(99), 0);
    EXPECT_EQ(m_Dialog.GetCurSel(99), CB_ERR);
}
