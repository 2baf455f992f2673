// In-place editing of text and line layers and the layer properties dialog, driven by real keys
// and mouse events: the editor over its layer, Enter, Esc, clicks, zoom and removal, what the
// layer keeps, and the dialog opened by keys and double clicks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "core/pxsettings.h"
#include "layers/pxxLayers_line.h"
#include "layers/pxxLayers_text.h"
#include "platform/forms/Buttons.h"
#include "platform/forms/StdCtrls.h"
#include "tests/view/ViewTestSupport.h"
#include "view/hypxdefs_edit.h"
#include "view/pxxLayerProps.h"
#include "view/pxxRichEdit.h"

namespace {

class ViewTextEditTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    view_ = NewView(320, 240);
    SetPicture(view_, 320, 240);
    view_->SetLayerOptions(view_->LayerOptions() + loKeyboardShortcuts + loAutoUndoChangesByUser);
    view_->Proc()->SetAutoUndo(true);
    view_->Proc()->SetUndoLimit(10);
    view_->SetOnLayerNotifyEx([this](TObject*, int32_t, TPXLayerEvent e) {
      if (e != pxlMouseOver) events_.push_back(e);
    });
    PaintNow(view_);
  }
  TPXTextLayer* AddText(const std::string& Text, bool Formatting) {
    const int32_t i = view_->LayersAdd(pxlkText, 40, 40, 160, 40);
    auto* t = dynamic_cast<TPXTextLayer*>(view_->Layers(i));
    t->SetEnableFormatting(Formatting);
    t->SetAutoSize(false);
    t->SetText(Text);
    PaintNow(view_);
    return t;
  }
  static void Type(const std::string& Text) {
    for (char c : Text) Press(static_cast<uint16_t>(std::toupper(static_cast<unsigned char>(c))), std::string(1, c));
  }
  int Count(TPXLayerEvent E) const { return static_cast<int>(std::count(events_.begin(), events_.end(), E)); }
  // Dark pixels the view painted inside R.
  int DarkPixels(const TRect& R) {
    int n = 0;
    for (int32_t y = R.Top; y < R.Bottom; ++y)
      for (int32_t x = R.Left; x < R.Right; ++x) {
        const TColorRef p = Pixel(view_, x, y);
        n += GetRValue(p) + GetGValue(p) + GetBValue(p) < 300;
      }
    return n;
  }
  static TRect Bounds(TControl* C) { return TRect(C->Left(), C->Top(), C->Left() + C->Width(), C->Top() + C->Height()); }

  TPixoranView* view_ = nullptr;
  std::vector<TPXLayerEvent> events_;
};

TEST_F(ViewTextEditTest, PlainEditorTakesTypedTextOnEnter) {
  TPXTextLayer* t = AddText("", false);
  const int32_t index = view_->LayersCurrent();
  const TRect box = t->ClientRect();
  const int blank = DarkPixels(box);
  int32_t activated = -1;
  view_->OnActivateTextEditor = [&](TObject*, int32_t Layer, TObject*) { activated = Layer; };
  const int32_t undo = view_->Proc()->UndoCount();

  Press(VK_F2);
  Pump();
  ASSERT_EQ(view_->EditingTextLayer, index);
  EXPECT_EQ(activated, index);
  TPXEdit* editor = view_->PlainTextEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(view_->RichTextEditor(), nullptr);
  EXPECT_TRUE(editor->Visible());
  EXPECT_TRUE(editor->Focused());
  EXPECT_EQ(Bounds(editor), box);

  Type("WWW");
  EXPECT_EQ(editor->Text(), "WWW");
  Press(VK_RETURN);
  Pump();
  EXPECT_EQ(view_->EditingTextLayer, -1);
  EXPECT_FALSE(editor->Visible());
  EXPECT_TRUE(view_->Focused());
  EXPECT_EQ(t->Text(), "WWW");
  EXPECT_EQ(Count(pxlEdited), 1);
  ASSERT_EQ(view_->Proc()->UndoCount(), undo + 1);
  EXPECT_EQ(view_->Proc()->UndoCaptions(view_->Proc()->UndoCount() - 1), "Edit Layer Text");
  // The layer is painted again, now with its letters.
  PaintNow(view_);
  EXPECT_GT(DarkPixels(box), blank + 20);
}

TEST_F(ViewTextEditTest, EscapeTakesBackOneEditAndEnds) {
  TPXTextLayer* t = AddText("abc", false);
  Press(VK_F2);
  Pump();
  TPXEdit* editor = view_->PlainTextEditor();
  ASSERT_NE(editor, nullptr);
  editor->SelectAll();
  Type("x");
  ASSERT_EQ(editor->Text(), "x");
  Press(VK_ESCAPE);
  Pump();
  EXPECT_EQ(view_->EditingTextLayer, -1);
  EXPECT_EQ(t->Text(), "abc") << "the typed replacement was taken back";
  EXPECT_EQ(Count(pxlEdited), 1) << "Esc ends as Enter does";
}

TEST_F(ViewTextEditTest, WithoutShortcutKeysEnterAndEscStayInTheEditor) {
  TPXTextLayer* t = AddText("abc", false);
  view_->ShortcutKeysEnabled = false;
  int keys = 0;
  view_->OnTextEditorKeyDown = [&](TObject*, uint16_t&, TShiftState) { ++keys; };
  Press(VK_F2);
  Pump();
  Press(VK_RETURN);
  Press(VK_ESCAPE);
  Pump();
  EXPECT_GE(keys, 2);
  EXPECT_EQ(view_->EditingTextLayer, view_->LayersCurrent());
  EXPECT_TRUE(view_->PlainTextEditor()->Visible());
  EXPECT_EQ(t->Text(), "abc");
}

TEST_F(ViewTextEditTest, RichEditorEndsByEnterOrAddsALineWithTheToolbar) {
  TPXTextLayer* t = AddText("Hello", true);
  view_->SetLayerOptions(view_->LayerOptions() - loShowRichTextToolbar);
  Press(VK_F2);
  Pump();
  TPXRichEdit* rich = view_->RichTextEditor();
  ASSERT_NE(rich, nullptr);
  EXPECT_EQ(view_->PlainTextEditor(), nullptr);
  EXPECT_EQ(rich->GetText(), "Hello");
  EXPECT_FALSE(rich->AutoToolbar()->Enabled());
  // The rich edit's own shortcuts format the selection.
  rich->SetSelection(0, 5, false);
  Press('B', "", {ssCtrl});
  EXPECT_TRUE(rich->SelAttributes()->Style().Contains(fsBold));
  rich->SetSelection(5, 5, false);
  Press(VK_RETURN);
  Pump();
  EXPECT_EQ(view_->EditingTextLayer, -1);
  EXPECT_EQ(t->Text(), "Hello");
  EXPECT_NE(t->RichText().find("\\b"), std::string::npos) << "the formatting is kept";

  // With the tool bar option Enter makes a new line; a press in the view ends editing.
  view_->SetLayerOptions(view_->LayerOptions() + loShowRichTextToolbar);
  Press(VK_F2);
  Pump();
  ASSERT_EQ(view_->RichTextEditor(), rich) << "the editor is made once";
  EXPECT_TRUE(rich->AutoToolbar()->Enabled());
  rich->SetSelection(5, 5, false);
  Press(VK_RETURN);
  Type("x");
  Pump();
  EXPECT_EQ(view_->EditingTextLayer, view_->LayersCurrent());
  const int32_t undo = view_->Proc()->UndoCount();
  Click(view_, 300, 220);
  Pump();
  EXPECT_EQ(view_->EditingTextLayer, -1);
  EXPECT_EQ(t->Text().substr(0, 8), "Hello\r\nx");
  EXPECT_EQ(view_->Proc()->UndoCount(), undo + 1);
}

TEST_F(ViewTextEditTest, EditorFollowsZoomScrollAndLayerRemoval) {
  TPXTextLayer* t = AddText("abc", false);
  const int32_t index = view_->LayersCurrent();
  view_->StartTextEditing(index);
  TPXEdit* editor = view_->PlainTextEditor();
  ASSERT_NE(editor, nullptr);
  view_->SetZoom(200);
  Pump();
  EXPECT_EQ(Bounds(editor), t->ClientRect());
  EXPECT_EQ(t->ClientRect().Width(), 320);
  view_->SetViewXY(30, 20);
  Pump();
  EXPECT_EQ(Bounds(editor), t->ClientRect());
  EXPECT_EQ(editor->Left(), 40 * 2 - 30);

  // The edited layer going closes the editor without its text.
  editor->SetText("lost");
  view_->LayersRemoveEx(index, false, false, false, true);
  EXPECT_EQ(view_->EditingTextLayer, -1);
  EXPECT_FALSE(editor->Visible());
  EXPECT_EQ(Count(pxlEdited), 0);
}

TEST_F(ViewTextEditTest, DoubleClickEditsTextAndLineLabels) {
  TPXTextLayer* t = AddText("abc", false);
  DoubleClick(view_, 100, 60);
  Pump();
  EXPECT_EQ(view_->EditingTextLayer, view_->LayersCurrent());
  EXPECT_EQ(Count(pxlDblClicked), 1) << "the double click still reports itself";
  Press(VK_RETURN);
  Pump();
  EXPECT_EQ(t->Text(), "abc");

  // With double-click editing turned off nothing opens.
  view_->SetLayerOptions(view_->LayerOptions() + loDisableTextEditOnDblClick);
  DoubleClick(view_, 100, 60);
  Pump();
  EXPECT_EQ(view_->EditingTextLayer, -1);
  view_->SetLayerOptions(view_->LayerOptions() - loDisableTextEditOnDblClick);

  // A line layer's editor covers its label; only a double click on the label edits it.
  const int32_t li = view_->LayersAdd(pxlkLine, 40, 120, 200, 60);
  auto* line = dynamic_cast<TPXLineLayer*>(view_->Layers(li));
  ASSERT_NE(line, nullptr);
  line->SetLabelText("label");
  PaintNow(view_);
  const TRect c = line->ClientRect(), l = line->LabelRect();
  ASSERT_FALSE(l.IsEmpty());
  view_->StartTextEditing(li);
  TPXEdit* editor = view_->PlainTextEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(Bounds(editor), TRect(c.Left + l.Left, c.Top + l.Top, c.Left + l.Right, c.Top + l.Bottom));
  EXPECT_EQ(editor->Text(), "label");
  editor->SelectAll();
  Type("new");
  Press(VK_RETURN);
  Pump();
  EXPECT_EQ(line->LabelText(), "new");
}

}  // namespace

namespace {

// The layer properties dialog opened from the view: keys, double clicks, Cancel and OK.
class ViewLayerPropsTest : public ViewTextEditTest {
 protected:
  void SetUp() override {
    ViewTextEditTest::SetUp();
    savedWidth_ = GlobalSettingsInstance()->FLayerPropsWidth;
    savedHeight_ = GlobalSettingsInstance()->FLayerPropsHeight;
    // Each opening runs the next script once the dialog has shown.
    view_->SetOnShowDialog([this](TObject* Sender, TPXDialogKind Kind, TObject* Dialog) {
      auto* d = dynamic_cast<TPXLayerProperties*>(Dialog);
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(Sender, view_);
      EXPECT_EQ(Kind, pxfLayerProperties);
      ++shown_;
      d->SetOnShow([this, d](TObject*) {
        Application()->QueueCall([this, d] {
          Pump();
          if (!scripts_.empty()) {
            auto script = scripts_.front();
            scripts_.erase(scripts_.begin());
            script(d);
          }
          Pump();
        });
      });
    });
  }
  void TearDown() override {
    GlobalSettingsInstance()->FLayerPropsWidth = savedWidth_;
    GlobalSettingsInstance()->FLayerPropsHeight = savedHeight_;
    ViewTextEditTest::TearDown();
  }
  static void Close(TPXLayerProperties* D, bool Ok) { Click(Ok ? D->btnOK : D->btnCancel, 10, 10); }
  std::vector<std::function<void(TPXLayerProperties*)>> scripts_;
  int shown_ = 0;
  int32_t savedWidth_ = 0, savedHeight_ = 0;
};

TEST_F(ViewLayerPropsTest, KeysAndDoubleClicksOpenTheDialogOnTheLayer) {
  view_->LayersAdd(pxlkImage, 40, 40, 60, 40);
  PaintNow(view_);
  struct Case {
    uint16_t Key;
    TShiftState Shift;
  } cases[] = {{VK_RETURN, {ssAlt}}, {VK_RETURN, {ssCtrl}}};
  for (const Case& c : cases) {
    std::string title;
    scripts_.push_back([&](TPXLayerProperties* d) {
      title = d->lblSelectedLayer->Caption();
      Close(d, true);
    });
    events_.clear();
    Press(c.Key, "", c.Shift);
    Pump();
    EXPECT_EQ(title, "Layer 1 (Image)");
    EXPECT_EQ(Count(pxlEditedProps), 1);
  }
  EXPECT_EQ(shown_, 2);

  // A double click with the properties option opens it, not on layer 0.
  view_->SetLayerOptions(view_->LayerOptions() + loPropsOnDblClick);
  scripts_.push_back([](TPXLayerProperties* d) { Close(d, false); });
  events_.clear();
  DoubleClick(view_, 60, 60);
  Pump();
  EXPECT_EQ(shown_, 3);
  EXPECT_EQ(Count(pxlEditedProps), 0) << "cancelled";
  EXPECT_EQ(Count(pxlDblClicked), 1);
  DoubleClick(view_, 250, 200);
  Pump();
  EXPECT_EQ(shown_, 3) << "layer 0 opens nothing on a double click";
  // A text layer double-clicked with editing turned off opens the dialog instead.
  view_->SetLayerOptions(view_->LayerOptions() + loDisableTextEditOnDblClick);
  AddText("abc", false);
  scripts_.push_back([](TPXLayerProperties* d) { Close(d, true); });
  DoubleClick(view_, 180, 60);
  Pump();
  EXPECT_EQ(shown_, 4);
  EXPECT_EQ(view_->EditingTextLayer, -1);
}

TEST_F(ViewLayerPropsTest, CancelRestoresOkKeepsAndTheSizeIsRemembered) {
  const int32_t a = view_->LayersAdd(pxlkImage, 40, 40, 60, 40);
  TPXLayer* layer = view_->Layers(a);
  GlobalSettingsInstance()->FLayerPropsWidth = 420;
  GlobalSettingsInstance()->FLayerPropsHeight = 0;
  int32_t width = 0;
  scripts_.push_back([&](TPXLayerProperties* d) {
    width = d->ClientWidth();
    d->edtPosX->SetText("77");
    d->SetClientHeight(390);
    Close(d, false);
  });
  const int32_t undo = view_->Proc()->UndoCount();
  EXPECT_FALSE(view_->ShowLayerPropertiesDialog(a));
  EXPECT_EQ(width, 420);
  EXPECT_EQ(layer->GetPosX(), 40) << "Cancel puts the position back";
  EXPECT_EQ(GlobalSettingsInstance()->FLayerPropsHeight, 390);
  EXPECT_EQ(GlobalSettingsInstance()->FLayerPropsWidth, 420);

  // OK keeps the change with one undo entry; an index outside the list takes the current layer,
  // here layer 0.
  view_->SetLayersCurrent(0);
  std::string title;
  scripts_.push_back([&](TPXLayerProperties* d) {
    title = d->lblSelectedLayer->Caption();
    d->edtName->SetText("Backdrop");
    Close(d, true);
  });
  EXPECT_TRUE(view_->ShowLayerPropertiesDialog(99));
  EXPECT_EQ(title, "Background Layer (Image)");
  EXPECT_EQ(view_->Layers(0)->Name(), "Backdrop");
  ASSERT_EQ(view_->Proc()->UndoCount(), undo + 2);
  EXPECT_EQ(view_->Proc()->UndoCaptions(view_->Proc()->UndoCount() - 1), "Layer Properties");
}

}  // namespace

TEST_F(ViewTextEditTest, GripsFollowAVisibleEditorRightOfTheLeftEdge) {
  AddText("abc", false);
  const int32_t index = view_->LayersCurrent();
  view_->StartTextEditing(index);
  TPXEdit* editor = view_->PlainTextEditor();
  ASSERT_NE(editor, nullptr);
  const auto topLeft = [&] {
    TRect r[9];
    view_->GetLayerGripRects(index, r);
    return TPoint((r[0].Left + r[0].Right) / 2, (r[0].Top + r[0].Bottom) / 2);
  };
  editor->SetBounds(60, 70, 100, 30);
  EXPECT_EQ(topLeft(), TPoint(60, 70));
  TRect r[9];
  view_->GetLayerGripRects(index, r);
  EXPECT_EQ(r[2], TRect(155, 95, 165, 105)) << "bottom right at the editor's corner";
  // Not when the editor sits at the client's left edge, nor for another layer.
  editor->SetBounds(0, 70, 100, 30);
  EXPECT_EQ(topLeft(), TPoint(40, 40));
  view_->EndTextEditing(false);
  EXPECT_EQ(topLeft(), TPoint(40, 40));
}

// Whatever replaces the edited layer or moves it to another place in the list (an undo, a
// move, an insertion below it, a reload, clearing) closes the editor without its text: no other
// layer takes the typed text, and the editor never stays over a layer that changed under it.
TEST_F(ViewTextEditTest, ChangesThatReplaceOrShiftTheEditedLayerCloseTheEditor) {
  struct Case {
    const char* Name;
    std::function<void(TPixoranView*)> Change;
  };
  const Case cases[] = {
      {"undo of a move", [](TPixoranView* v) { v->Proc()->Undo(true); }},
      {"move down", [](TPixoranView* v) { v->LayersMove(2, PXMoveDown, false, false, false); }},
      {"move below", [](TPixoranView* v) { v->LayersMove(1, PXMoveTop, false, false, false); }},
      {"insertion below", [](TPixoranView* v) { v->LayersInsertAt(1, pxlkText, 0, 0, 20, 20); }},
      {"clear", [](TPixoranView* v) { v->LayersClear(false); }},
      {"reload", [](TPixoranView* v) {
         TMemoryStream s;
         v->LayersSaveToStream(&s, -2, false, false, false, false, TPXProgressEvent());
         s.SetPosition(0);
         v->LayersLoadFromStream(&s, false, TPXProgressEvent());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    while (view_->LayersCount() > 1) view_->LayersRemoveEx(view_->LayersCount() - 1, false, false, false, true);
    AddText("one", false);
    TPXTextLayer* two = AddText("two", false);
    two->SetPosX(100);
    view_->Proc()->StoreUndoState("move", pxuLayer, true, 119);
    two->SetPosX(150);
    view_->Update();
    view_->StartTextEditing(2);
    ASSERT_EQ(view_->EditingTextLayer, 2);
    Type("X");
    c.Change(view_);
    Pump();
    EXPECT_EQ(view_->EditingTextLayer, -1);
    EXPECT_FALSE(view_->PlainTextEditor()->Visible());
    Press(VK_RETURN);
    for (int32_t i = 1; i < view_->LayersCount(); ++i) {
      auto* t = dynamic_cast<TPXTextLayer*>(view_->Layers(i));
      EXPECT_TRUE(!t || t->Text().find('X') == std::string::npos) << i << " " << t->Text();
    }
  }
}

// Text layers (plain and formatted) and a labelled line edited in place by F2 and double clicks,
// typed into, ended by Enter, Esc or a press elsewhere, moved and sized with the mouse, removed
// with Delete, undone and redone, zoomed, scrolled: after every step the view's window shows
// what a repaint of the whole view shows, and the editor, when one is open, lies over its layer.
TEST_F(ViewTextEditTest, ARandomWalkOfTextEditingRepaintsAsTheWholeView) {
  view_->GetPXBitmap()->Assign(Gradient(360, 280).get());
  view_->SetScrollBars(ssBoth);
  view_->SetMouseInteractLayers({mlMoveLayers, mlResizeLayers});
  view_->SetLayerOptions(view_->LayerOptions() - loShowRichTextToolbar);
  const auto setUp = [&] {
    while (view_->LayersCount() > 1) view_->LayersRemoveEx(view_->LayersCount() - 1, false, false, false, true);
    view_->SetZoom(100);
    AddText("plain", false);
    TPXTextLayer* rich = AddText("rich", true);
    rich->SetPosX(150);
    rich->SetPosY(150);
    const int32_t li = view_->LayersAdd(pxlkLine, 40, 200, 200, 40);
    dynamic_cast<TPXLineLayer*>(view_->Layers(li))->SetLabelText("label");
    view_->Update();
    PaintNow(view_);
  };
  const auto editorBox = [&]() -> TRect {
    if (TPXEdit* e = view_->PlainTextEditor(); e && e->Visible()) return e->BoundsRect();
    if (TPXRichEdit* r = view_->RichTextEditor(); r && r->Visible()) return r->BoundsRect();
    return {};
  };
  Walk(view_, {1u, 4u, 10u}, 70, setUp, [&](const TPick& pick, std::string& what) {
    const int32_t action = pick(0, 13);
    const TPoint at(pick(0, view_->ClientWidth() - 1), pick(0, view_->ClientHeight() - 1));
    const std::string where = " at " + std::to_string(at.X) + "," + std::to_string(at.Y);
    if (action == 0) {
      what = "F2";
      Press(VK_F2);
    } else if (action == 1) {
      what = "double click" + where;
      DoubleClick(view_, at.X, at.Y);
    } else if (action <= 3) {
      what = "typing";
      static const char* words[] = {"a", "Wq", " xyz", "0"};
      Type(words[pick(0, 3)]);
      if (pick(0, 3) == 0) Press(VK_BACK);
    } else if (action == 4) {
      const uint16_t keys[] = {VK_RETURN, VK_ESCAPE, VK_DELETE};
      const uint16_t key = keys[pick(0, 2)];
      what = "key " + std::to_string(key);
      Press(key);
    } else if (action == 5) {
      what = "click" + where;
      Click(view_, at.X, at.Y);
    } else if (action <= 7) {
      const TPoint p = WalkDrag(view_, pick, 3, TPoint(40, 40), what);
      ASSERT_FALSE(HasFatalFailure());
      MouseUp(view_, p.X, p.Y);
    } else {
      const TWalkStep steps[] = {wsUndoRedo, wsUndoRedo, wsZoom, wsScroll, wsHover, wsHover};
      what = WalkStep(view_, steps[action - 8], pick, {50, 100, 150, 200});
    }
    Pump();
    if (view_->EditingTextLayer >= 0) {
      ASSERT_LT(view_->EditingTextLayer, view_->LayersCount()) << what;
      TPXLayer* l = view_->Layers(view_->EditingTextLayer);
      TRect want = l->ClientRect();
      TRect box = editorBox();
      if (auto* line = dynamic_cast<TPXLineLayer*>(l)) {
        const TRect label = line->LabelRect();
        const double z = view_->ZoomX() / 100;  // the label's font is zoomed with the view
        want = TRect(want.Left + Round32(label.Left * z), want.Top + Round32(label.Top * z),
                     want.Left + Round32(label.Left * z) + Round32(label.Width() * z),
                     want.Top + Round32(label.Top * z) + Round32(label.Height() * z));
        want.Right = box.Right;  // the label's editor is as wide as what is typed
      }
      EXPECT_EQ(box, want) << what;
    }
  });
}
