// The vector view's keys (Escape finishing a polyline, F2, a selected plug-in's keys, the dialog
// code) through real key events, and the object undo in the view's list and in the processing
// engine's undo.
#include <gtest/gtest.h>

#include <vector>

#include "platform/forms/Messages.h"
#include "platform/forms/StdCtrls.h"
#include "platform/gdi/Clipbrd.h"
#include "proc/pixoranproc.h"
#include "tests/vector/VectTestSupport.h"
#include "view/hypxdefs_edit.h"

namespace {

// These tests send key messages to a vector view and call its undo methods directly, then look at
// the objects, the selection and the undo steps left behind. The key tests first put the view into
// a state by hand, such as a polyline in progress or an open text editor, and then send the key.
// The undo tests bracket changes between BeginObjUndoAction and EndObjUndoAction and count steps,
// first in the view's own list and then in the engine's shared list. KeyedObject is a plug-in
// object that records the key codes it receives, and the fixture supplies the polyline and focus
// helpers.
class KeyedObject : public TPXVExtendedObject {
 public:
  // Points to a vector owned by the test, which must outlive the use of this object. MakeCopy
  // passes the pointer on, so a key that reaches a copy still lands in the same vector.
  std::vector<uint16_t>* Keys = nullptr;
  std::unique_ptr<TPXVExtendedObject> MakeCopy() override {
    auto c = std::make_unique<KeyedObject>();
    c->Keys = Keys;
    return c;
  }
  void KeyDown(uint16_t CharCode, TShiftState) override { Keys->push_back(CharCode); }
};

class VectKeysUndoTest : public VectTest {
 public:
  // A polyline through Points drawn click by click, in progress as the mouse editing leaves it.
  int32_t PolylineInProgress(std::initializer_list<TPoint> Points) {
    const int32_t h = Add(pxvkPolyline, 0, 0, 150, 100);
    for (TPoint p : Points) view_->AddPolylinePoint(h, p.X, p.Y);
    // Adding points alone does not put the view into drawing mode. These two fields are set by
    // hand so that Escape finds a drawing in progress and knows which object it belongs to.
    view_->DrawingKind = pxvkPolyline;
    view_->PolylineHandle = h;
    return h;
  }
  void PressInView(uint16_t Key, const std::string& Text = "") {
    // The key goes to the focused control, so focus is set and its messages are pumped before the
    // press. The second Pump lets the key handlers finish before the caller checks their effects.
    view_->SetFocus();
    Pump();
    Press(Key, Text);
    Pump();
  }
};

TEST_F(VectKeysUndoTest, EscapeFinishesAPolylineInProgress) {
  // With AutoClose 1 the distance from the first point decides: (15, 12) is 5 pixels across from
  // (10, 10) and closes, while (21, 12) is 11 across and stays open. With AutoClose 2 even (90,
  // 80) closes. End mode 1 overrides this, as its near point with AutoClose 2 stays open and
  // unfinished.
  struct Case {
    uint8_t EndMode, AutoClose;
    TPoint Last;  // the third point; the first is (10, 10)
    bool Finished, Closed;
  } cases[] = {
      {0, 0, {15, 12}, true, false}, {0, 1, {15, 12}, true, true}, {2, 1, {21, 12}, true, false},
      {2, 2, {90, 80}, true, true},  {1, 2, {15, 12}, false, false},
  };
  std::vector<int32_t> made;
  int32_t changed = 0;
  view_->SetOnNewObject(TPXVNewObject([&](TObject*, int32_t h) { made.push_back(h); }));
  view_->SetOnVectorialChanged(TNotifyEvent([&](TObject*) { ++changed; }));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "end mode " << int(c.EndMode) << " auto close " << int(c.AutoClose));
    view_->RemoveAllObjects();
    view_->PolylineEndMode = c.EndMode;
    view_->AutoClosePolylines = c.AutoClose;
    const int32_t h = PolylineInProgress({{10, 10}, {60, 40}, c.Last});
    // Cleared after the polyline is built, so the counts below cover only what Escape itself
    // causes.
    made.clear();
    changed = 0;
    PressInView(VK_ESCAPE);
    EXPECT_EQ(view_->GetObject(h)->PolylineClosed != 0, c.Closed);
    if (c.Finished) {
      EXPECT_EQ(made, std::vector<int32_t>{h});
      EXPECT_EQ(changed, 1);
      ASSERT_EQ(view_->SelObjectsCount(), 1);
      EXPECT_EQ(view_->GetSelObject(0), h);
      EXPECT_EQ(view_->DrawingKind, 0);
      EXPECT_EQ(view_->GetObjPolylinePointCount(h), 3) << "the points drawn so far stay";
    } else {
      EXPECT_TRUE(made.empty());
      EXPECT_EQ(view_->SelObjectsCount(), 0);
      EXPECT_EQ(view_->DrawingKind, pxvkPolyline) << "end mode 1 leaves the drawing to a reset";
    }
  }
  // This relies on the last case being the unfinished one. If a finishing case came last,
  // DrawingKind would already be 0 and the check would prove nothing.
  view_->ResetMouseAction();
  EXPECT_EQ(view_->DrawingKind, 0);
}

TEST_F(VectKeysUndoTest, EscapeInTheViewEndsATextEditing) {
  const int32_t h = Add(pxvkText);
  view_->GetObject(h)->Text = u"kept";
  // The order matters: the object to edit is chosen first, and BeginTextEdit then opens the editor
  // whose text is replaced.
  view_->SetEditingObject(h);
  view_->BeginTextEdit();
  view_->TextEditor()->SetText("typed");
  uint16_t key = VK_ESCAPE;
  // Perform hands the message straight to the view, whichever control has the focus.
  view_->Perform(WM_KEYDOWN, key, 0);
  EXPECT_EQ(view_->EditingObject(), -1);
  EXPECT_EQ(*view_->GetObject(h)->Text, u"typed") << "the view's Escape stores what was typed";
}

TEST_F(VectKeysUndoTest, DialogCodeAndPluginKeys) {
  // 129 is DLGC_WANTARROWS (1) plus DLGC_WANTCHARS (128), the answer that keeps a form from using
  // arrows to move the focus.
  EXPECT_EQ(view_->Perform(WM_GETDLGCODE, 0, 0), 129);
  EXPECT_NE(VectClipboardFormat(), 0u);
  // Registering the same name again returns the same number, so equality shows which name was
  // registered. The check for 0 above rules out two failed registrations comparing equal.
  EXPECT_EQ(VectClipboardFormat(), RegisterClipboardFormat("PIXORAN VECT")) << "registered by name at start-up";

  // On a form with another control, arrows and characters stay with the view and reach the one
  // selected plug-in object.
  auto* other = new TEdit(form_.get());  // owned by the form
  other->SetParent(form_.get());
  other->SetBounds(400, 10, 80, 20);
  std::vector<uint16_t> keys;
  TPXVObject source;
  source.Kind = pxvkExtended;
  auto plugin = std::make_unique<KeyedObject>();
  plugin->Keys = &keys;
  source.Extension.reset(std::move(plugin));
  const int32_t h = view_->AddObject(source);
  const int32_t box = Add(pxvkBox);
  view_->AddSelObject(h, false);
  PressInView(VK_RIGHT);
  PressInView('A', "a");
  EXPECT_TRUE(view_->Focused());
  // The recorded codes are key codes, so the second is 'A' although the typed text was "a".
  EXPECT_EQ(keys, (std::vector<uint16_t>{VK_RIGHT, 'A'}));
  // This adds to the selection and does not replace it, so the plug-in object is still selected
  // when 'B' is pressed.
  view_->AddSelObject(box, false);
  PressInView('B', "b");
  EXPECT_EQ(keys.size(), 2u) << "two selected objects: no plug-in gets the key";
}

TEST_F(VectKeysUndoTest, UndoListLimitAndEvents) {
  // Events counts the saves that were taken, not the steps that survive. With limit 2 and 5 saves,
  // five events fire but only the last 2 steps remain. Limit 0 turns saving off, so there is no
  // event either.
  struct Case {
    int32_t Limit;
    int32_t Steps;
    int32_t Kept, Events;
  } cases[] = {{1, 3, 1, 3}, {0, 3, 0, 0}, {3, 2, 2, 2}, {2, 5, 2, 5}};
  int32_t events = 0;
  view_->SetOnSaveUndo(TPXSaveUndoEvent([&](TObject*, TPXUndoSource s) {
    EXPECT_EQ(s, pxuObject);
    ++events;
  }));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "limit " << c.Limit);
    view_->ClearObjUndo();
    view_->RemoveAllObjects();
    view_->SetObjUndoLimit(c.Limit);
    events = 0;
    for (int32_t i = 0; i < c.Steps; ++i) {
      // Saving comes before the change, so save number i sees i objects, counting from 0. With 5
      // steps the last save sees 4 boxes, which is the Steps - 1 expected below.
      view_->SaveObjUndo();
      Add(pxvkBox);
    }
    EXPECT_EQ(view_->ObjUndoCount(), c.Kept);
    EXPECT_EQ(events, c.Events);
    if (c.Kept == 0) continue;
    // The newest step holds the objects as they were before the last change.
    TMemoryStream* newest = view_->ObjUndoStep(c.Kept - 1);
    newest->SetPosition(0);
    auto* other = NewView<TPixoranVect>(50, 50);
    ASSERT_TRUE(other->LoadObjectsFromStreamEx(newest, false));
    EXPECT_EQ(other->ObjectsCount(), c.Steps - 1);
  }
}

TEST_F(VectKeysUndoTest, ActionWithoutChangeLeavesTheSeparatedList) {
  view_->SetObjAutoUndo(true);
  view_->SetObjUndoLimit(5);
  Add(pxvkBox);
  view_->RemoveObject(0);
  // The count is 1 and not 2, so the Add before it recorded nothing even with ObjAutoUndo on.
  EXPECT_EQ(view_->ObjUndoCount(), 1) << "a removal records a step";

  view_->BeginObjUndoAction();
  // The step is taken at the start of the action, before anyone knows whether something will
  // change. EndObjUndoAction then decides whether it stays.
  EXPECT_TRUE(view_->UndoTakenForAction);
  EXPECT_EQ(view_->ObjUndoCount(), 2);
  view_->EndObjUndoAction();
  EXPECT_EQ(view_->ObjUndoCount(), 1) << "nothing changed: the step is taken back";

  view_->BeginObjUndoAction();
  Add(pxvkLine);
  // The change is announced inside the action, so the step taken at its start is kept: 1 from the
  // removal plus this one makes 2.
  view_->DoVectorialChanged();
  view_->EndObjUndoAction();
  EXPECT_EQ(view_->ObjUndoCount(), 2);

  // Not while a polyline is drawn click by click, nor without ObjAutoUndo.
  view_->DrawingKind = pxvkPolyline;
  view_->BeginObjUndoAction();
  // DrawingKind goes back to 0 first, so that in the second attempt only the missing ObjAutoUndo
  // can block the step.
  view_->DrawingKind = 0;
  view_->SetObjAutoUndo(false);
  view_->BeginObjUndoAction();
  EXPECT_FALSE(view_->UndoTakenForAction);
  view_->EndObjUndoAction();
  EXPECT_EQ(view_->ObjUndoCount(), 2);
}

TEST_F(VectKeysUndoTest, SharedUndoGoesThroughTheProcessingEngine) {
  view_->SetObjAutoUndo(true);
  view_->SetObjUndoMode(pxumShared);
  TPixoranProc* proc = view_->GetProc();
  proc->SetUndoLimit(10);
  Add(pxvkBox, 1, 2, 30, 40);
  Add(pxvkEllipse);
  proc->SaveUndo(pxuImage, true);  // an older entry of another kind stays untouched
  // The baseline includes the image entry, so the checks below measure only what the object
  // actions add or withdraw.
  const int32_t before = proc->UndoCount();

  view_->BeginObjUndoAction();
  ASSERT_EQ(proc->UndoCount(), before + 1);
  TPXUndoSource source{};
  int32_t code = 0;
  // Index 0 is the newest entry: here it is the object entry, and once that is withdrawn the image
  // entry is found there again.
  proc->GetUndoInfo(0, source, code);
  EXPECT_EQ(source, pxuObject);
  EXPECT_EQ(static_cast<int32_t>(source), 3);
  EXPECT_EQ(view_->ObjUndoCount(), 0) << "the view's own list stays empty";
  view_->EndObjUndoAction();
  EXPECT_EQ(proc->UndoCount(), before) << "a no-change action withdraws its entry";
  proc->GetUndoInfo(0, source, code);
  EXPECT_EQ(source, pxuImage);

  view_->BeginObjUndoAction();
  view_->RemoveObject(view_->GetListObject(1));
  view_->GetObject(view_->GetListObject(0))->X2 = 99;
  view_->DoVectorialChanged();
  view_->EndObjUndoAction();
  // At least one new entry is asked for, not exactly one. A single Undo must still bring back both
  // the removed ellipse and the box's X2 of 30, which was set to 99.
  ASSERT_GE(proc->UndoCount(), before + 1);
  proc->Undo(true);
  ASSERT_EQ(view_->ObjectsCount(), 2) << "the engine's undo restores the objects";
  EXPECT_EQ(view_->GetObject(view_->GetListObject(0))->X2, 30);
  EXPECT_EQ(view_->GetObject(view_->GetListObject(1))->Kind, pxvkEllipse);
}

}  // namespace
