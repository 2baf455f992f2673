// A random walk of a user's menu work on a form with an owner-drawn main menu and a status bar:
// menus opened by mouse and keyboard, items hovered and chosen, a program changing items and
// stylers while menus are open or closed, panes changing and the form resized. After every step
// the menu bar, each open drop-down and the status bar must show what a repaint of the whole
// window shows, and the menu's state must stay consistent.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "controls/CvMenuStylers.h"
#include "controls/CvMenus.h"
#include "controls/CvPanel.h"
#include "controls/CvStatus.h"
#include "tests/controls/ControlsTestSupport.h"
#include "tests/controls/MenuTestSupport.h"

namespace {

// Fixture for both tests below. BuildMenu must run before the other helpers, which use menu_
// without a null check. The item handlers write what was painted and what ran into drawn_ and
// clicks_, and the tests compare those records with the native windows.
class CvMenuWalkTest : public ControlsFormTest {
 protected:
  void TearDown() override {
    // The order matters: open menus are ended first, then the form lets go of the menu, and only
    // then does holder_ free it. Otherwise the form would still point at a menu that is gone.
    // form_ is tested because it may be null here.
    EndMenu();
    if (form_) form_->SetMenu(nullptr);
    holder_.reset();
    ControlsFormTest::TearDown();
  }

  // ---- The menu of one seed: its styler, images and items belong to holder_.
  std::unique_ptr<TComponent> holder_;
  TCvMainMenu* menu_ = nullptr;
  TCvMenuFantasyStyler* styler_ = nullptr;
  TCustomImageList* images_ = nullptr;
  // Plain pointers into objects owned by holder_. Free takes an item out before deleting it, so a
  // random pick from this list yields an item that still exists.
  std::vector<TMenuItem*> items_;                 // every live item but the root
  // An item without an entry has not been painted since the menu was built, and counts as not
  // selected.
  std::map<TMenuItem*, TOwnerDrawState> drawn_;  // the state each item was last painted in
  // Emptied at the start of every step, so it holds only what that step ran, in order.
  std::vector<TMenuItem*> clicks_;                // OnClick of items without sub-items
  // Windows stay listed after they close, until the next BuildMenu, so that check can tell whether
  // a closed one still shows.
  std::set<HWND> seen_;                           // drop-down windows seen open
  // Numbers the items added during a walk, from "New 1" on. BuildMenu leaves it alone, so a number
  // is not used twice within one test.
  int32_t made_ = 0;

  TMenuItem* Add(TMenuItem* Parent, const std::string& Caption, TShortCut Short = 0) {
    auto* it = new TMenuItem(holder_.get());  // owned by the holder
    it->SetCaption(Caption);
    it->SetShortCut(Short);
    // The item records its clicks and the state it is painted in, then paints as the menu does.
    it->SetOnClick([this, it](TObject*) {
      // Count is read at the time of the click, not at creation: an item that is given sub-items
      // later stops being recorded as a command.
      if (it->Count() == 0) clicks_.push_back(it);
    });
    it->SetOnAdvancedDrawItem([this, it](TObject* Sender, TCanvas* Canvas, const TRect& R, TOwnerDrawState State) {
      // The state is recorded before the drawing is handed on. The handler goes through menu_ as
      // it stands at paint time, so menu_ must be set before an item can be painted.
      drawn_[it] = State;
      menu_->MenuItemDrawHandler(Sender, Canvas, R, State);
    });
    Parent->Add(it);
    items_.push_back(it);
    return it;
  }
  // Makes an item one choice of a group: AutoCheck lets it check itself when it runs, and the
  // group number sets it apart from other groups. It returns the item so that calls can be nested
  // around Add.
  static TMenuItem* Radio(TMenuItem* It, uint8_t Group) {
    It->SetRadioItem(true);
    It->SetGroupIndex(Group);
    It->SetAutoCheck(true);
    return It;
  }
  // Frees an item with its sub-items.
  void Free(TMenuItem* It) {
    // The list grows while it is walked, so sub-items of sub-items are found too, and an index is
    // used because push_back can move the elements. Freeing "&Recent" as built gathers Recent,
    // a.png, b.png, More, c.png and d.png.
    std::vector<TMenuItem*> gone{It};
    for (size_t i = 0; i < gone.size(); ++i)
      for (int32_t k = 0; k < gone[i]->Count(); ++k) gone.push_back(gone[i]->Items(k));
    for (TMenuItem* g : gone) {
      items_.erase(std::remove(items_.begin(), items_.end(), g), items_.end());
      // Without this, a later item allocated at the same address would inherit the painted state
      // of the deleted one.
      drawn_.erase(g);
    }
    delete It;
  }

  // Starts over with a fresh menu. The old one is closed and detached from the form before the
  // assignment to holder_ frees it with its items, images and styler. The lists are cleared right
  // after, since their pointers are stale from then on.
  void BuildMenu() {
    EndMenu();
    form_->SetMenu(nullptr);
    holder_ = std::make_unique<TComponent>(nullptr);
    items_.clear();
    drawn_.clear();
    clicks_.clear();
    seen_.clear();
    menu_ = new TCvMainMenu(holder_.get());  // owned by the holder
    // The menu must not hand out accelerator keys of its own: the tests press the mnemonics
    // written in the captions below.
    menu_->SetAutoHotkeys(maManual);
    images_ = AppMenuImages(holder_.get());
    menu_->SetImages(images_);
    styler_ = AppMenuStyler(holder_.get());
    menu_->SetMenuStyler(styler_);
    // Paired with EndMenuUpdate below, so the whole tree is built within a single update, before
    // the form gets the menu.
    menu_->BeginMenuUpdate();
    TMenuItem* root = menu_->Items();
    TMenuItem* file = Add(root, "  &File  ");
    Add(file, "&Open...")->SetImageIndex(0);
    Add(file, "&Save As...")->SetImageIndex(1);
    TMenuItem* recent = Add(file, "&Recent");
    Add(recent, "a.png");
    Add(recent, "b.png");
    TMenuItem* more = Add(recent, "&More");
    Add(more, "c.png");
    Add(more, "d.png");
    Add(file, "-");
    Add(file, "E&xit");
    TMenuItem* view = Add(root, "  &View  ");
    Add(view, "&Grid", ShortCut('G', {ssCtrl}))->SetAutoCheck(true);
    TMenuItem* rulers = Add(view, "&Rulers");
    rulers->SetAutoCheck(true);
    rulers->SetChecked(true);
    Add(view, "-");
    for (const char* size : {"&Small", "&Medium", "&Large"}) Radio(Add(view, size), 1);
    view->Items(4)->SetChecked(true);
    Add(view, "-");
    Add(view, "&Disabled")->SetEnabled(false);
    TMenuItem* glyph = Add(view, "Gl&yph");
    // An item with a bitmap of its own instead of an index into images_. The fill leaves a margin
    // of two pixels on every side.
    glyph->Bitmap()->SetSize(16, 16);
    glyph->Bitmap()->Canvas()->Brush()->SetColor(clGreen);
    glyph->Bitmap()->Canvas()->FillRect(TRect(2, 2, 14, 14));
    Add(view, "&Undo", ShortCut('Z', {ssCtrl}));
    TMenuItem* zoom = Add(view, "&Zoom");
    Add(zoom, "&In");
    Add(zoom, "&Out");
    TMenuItem* languages = Add(root, "  &Languages  ");
    for (const char* language : {"English", "German", "French"}) Radio(Add(languages, language), 2);
    languages->Items(0)->SetChecked(true);
    // A bar item without sub-items is itself a command: it never appears in OpenChain, and a click
    // on it is expected to run it.
    Add(root, "  &Help  ");
    menu_->EndMenuUpdate();
    form_->SetMenu(menu_);
  }

  // ---- What the menu shows

  // The items whose drop-down is open, outermost first.
  std::vector<TMenuItem*> OpenChain() const {
    // Walks down from the root, taking at each level the first item whose menu has a window, and
    // stops at the level where none has. With File and its Recent open the result is {File,
    // Recent}; with nothing open it is empty.
    std::vector<TMenuItem*> chain;
    for (TMenuItem* parent = menu_->Items();;) {
      TMenuItem* open = nullptr;
      for (int32_t i = 0; i < parent->Count() && !open; ++i) {
        TMenuItem* it = parent->Items(i);
        if (it->Count() > 0 && MenuWindowFromMenu(it->Handle())) open = it;
      }
      if (!open) return chain;
      chain.push_back(open);
      parent = open;
    }
  }
  // The shown item of Parent's window last painted selected (nullptr when none). An item without
  // room (a bar item without caption) shows nothing.
  TMenuItem* Highlighted(TMenuItem* Parent) {
    // Judges by the last painted state, not by what the menu believes, so an item left painted as
    // selected by mistake counts as highlighted here.
    for (TMenuItem* it : VisibleMenuItems(Parent)) {
      if (ShownRect(it).IsEmpty()) continue;
      auto at = drawn_.find(it);
      if (at != drawn_.end() && at->second.Contains(odSelected)) return it;
    }
    return nullptr;
  }
  // Where the keyboard acts: the highlighted item of the deepest open drop-down, else of the bar.
  TMenuItem* KeyboardItem() {
    // The result can be nullptr when nothing is highlighted; Runs and Name both accept that.
    const std::vector<TMenuItem*> chain = OpenChain();
    return Highlighted(chain.empty() ? menu_->Items() : chain.back());
  }
  // The screen rectangle of an item shown on the bar or in an open drop-down (empty when not).
  TRect ShownRect(TMenuItem* It) {
    // It must not be the root, which has no parent to look in. The native position is the index
    // among the visible items, not among all: with File hidden, View is item 1 of the tree but
    // position 0 on the bar.
    TMenuItem* parent = It->Parent();
    const std::vector<TMenuItem*> shown = VisibleMenuItems(parent);
    const auto at = std::find(shown.begin(), shown.end(), It);
    TRect r;
    if (at == shown.end()) return r;
    // GetMenuItemRect needs the owning window for a menu bar, while for a drop-down a null window
    // lets the system find the menu's window itself.
    const HWND owner = parent == menu_->Items() ? form_->Handle() : nullptr;
    if (!GetMenuItemRect(owner, parent->Handle(), static_cast<UINT>(at - shown.begin()), &r)) return TRect();
    return r;
  }
  // The part of a drop-down's window the user sees (its region), on the screen.
  static TRect ShownPart(HWND Drop) {
    // GetWindowRgn copies into a region that must already exist, hence the empty one made here. It
    // returns ERROR for a window without a region, and then the whole window counts as shown. Only
    // the bounding box of a region is used, so cut corners inside it are not told apart.
    TRect wr, box;
    GetWindowRect(Drop, &wr);
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    if (GetWindowRgn(Drop, rgn) == ERROR) box = TRect(0, 0, wr.Width(), wr.Height());
    else GetRgnBox(rgn, &box);
    DeleteObject(rgn);
    // A region is measured from the window's own corner. A box from 1,1 to 180,120 in a window at
    // 300,200 becomes 301,201 to 480,320 on the screen.
    box.Offset(wr.Left, wr.Top);
    return box;
  }
  // The item the user sees at a screen point: in the deepest drop-down shown there, else on the
  // bar; nullptr over anything else.
  TMenuItem* ItemAt(TPoint P) {
    const std::vector<TMenuItem*> chain = OpenChain();
    // Deepest first, because a sub-menu can lie over the menu it opened from. A point inside a
    // window but outside its shown part falls through to what lies beneath.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      if (!ShownPart(MenuWindowFromMenu((*it)->Handle())).Contains(P)) continue;
      for (TMenuItem* item : VisibleMenuItems(*it))
        if (ShownRect(item).Contains(P)) return item;
      // The drop-down covers the point with a border or a gap, so nothing behind it may be
      // reported.
      return nullptr;
    }
    for (TMenuItem* item : VisibleMenuItems(menu_->Items()))
      if (ShownRect(item).Contains(P)) return item;
    return nullptr;
  }
  TMenuItem* FileMenu() const { return menu_->Items()->Items(0); }
  // Opens the drop-down of a bar item by its mnemonic (its first item highlighted).
  void OpenByKey(char Mnemonic) {
    // The message Windows sends for Alt with a letter, so the menu opens along the keyboard route.
    form_->Perform(WM_SYSCOMMAND, SC_KEYMENU, Mnemonic);
    Pump();
  }
  static void ClickAt(TPoint P) {
    // The move comes first so that the menu has followed the pointer to P before the button goes
    // down, as with a real mouse.
    SimulateMouse(TSimMouseAction::Move, mbLeft, P);
    SimulateMouse(TSimMouseAction::Press, mbLeft, P);
    SimulateMouse(TSimMouseAction::Release, mbLeft, P);
    Pump();
  }
  TPoint Centre(TMenuItem* It) {
    const TRect r = ShownRect(It);
    return TPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  }
  // Tells whether choosing the item should run a command: sub-menus, lines, disabled items and
  // nullptr do not. Visibility is not looked at, so callers pass items found on the screen.
  static bool Runs(const TMenuItem* It) { return It && It->Count() == 0 && !It->IsLine() && It->Enabled(); }
  static std::string Name(const TMenuItem* It) { return It ? "\"" + It->Caption() + "\"" : "none"; }
};

// Each step first notes what the user would expect to run and only then sends the input; check
// afterwards compares that with clicks_ and with the windows. The form, status bar and panes are
// made once and brought back by begin, while the menu is built anew.
TEST_F(CvMenuWalkTest, MenusAndTheStatusBarShowWhatARepaintShowsAfterAnyStep) {
  form_->SetClientWidth(420);
  form_->SetClientHeight(300);
  auto* bar = new TCvStatusBar(form_.get());  // owned by the form
  bar->SetParent(form_.get());
  bar->SetVisualStyle(vsGradient);
  std::vector<TCvStatusPane*> panes;
  for (int32_t i = 0; i < 3; ++i) {
    auto* pane = new TCvStatusPane(form_.get());  // owned by the form
    pane->SetParent(bar);
    panes.push_back(pane);
  }
  static const char* const captions[] = {"", "Ready", "&Caption", "A caption longer than the pane is wide",
                                         "Two\r\nlines"};
  using enum TFantasyStyle;
  static const TFantasyStyle styles[] = {fsArctic,        fsAquaBlue, fsChocolate,      fsMacOS,   fsSilverFox, fsSoftSand,
                                         fsTerminalGreen, fsTextured, fsWindowsClassic, fsWhidbey, fsCustom};
  // What the step expects to run: set by a click or Enter (the item seen there or highlighted).
  bool expectRun = false;
  // Read together with expectRun. When that is true, nullptr means that nothing may run; when it
  // is false, the step makes no claim beyond the limit of clicksMade.
  TMenuItem* expected = nullptr;
  // Taken before the input is sent, since an AutoCheck item changes its own mark as it runs.
  bool wasChecked = false;
  size_t clicksMade = 1;  // by the step: a double click is two
  auto begin = [&] {
    BuildMenu();
    // A walk may have left the form maximised or with a fixed border, so both are put back before
    // the size is set.
    form_->SetWindowState(wsNormal);
    form_->SetBorderStyle(bsSizeable);
    SimulateUserResize(form_->Handle(), 420, 300);
    bar->SetSimpleStatus(false);
    bar->SetShowSizeGrip(true);
    for (size_t i = 0; i < panes.size(); ++i) {
      TCvStatusPane* p = panes[i];
      p->SetBlinking(false);
      p->SetTransparent(true);
      p->SetAutoSize(false);
      // The first two panes take 100 pixels each from the left, and the third fills whatever width
      // remains.
      p->SetAlign(i == 2 ? alClient : alLeft);
      p->SetBounds(static_cast<int32_t>(i) * 100, 0, 100, 19);
      p->SetCaption(captions[1]);
    }
    // Parks the pointer in the middle of the form, away from the menu bar and the status bar, so
    // that a new walk does not begin with something hovered.
    MouseMove(form_.get(), 200, 150);
    Pump();
  };
  // A point on an item shown on the bar or in an open drop-down, or near one.
  auto somewhere = [&](const TPick& Pick) {
    // Mostly on the bar or the deepest drop-down, where the user goes on.
    const std::vector<TMenuItem*> chain = OpenChain();
    // Pick includes both ends, so Pick(0, 2) == 0 is one chance in three: even with a drop-down
    // open, that share of the points goes to the bar.
    std::vector<TMenuItem*> shown = VisibleMenuItems(chain.empty() || Pick(0, 2) == 0 ? menu_->Items() : chain.back());
    if (!chain.empty() && Pick(0, 2) == 0) {
      // Toward a sub-menu, when the drop-down has one.
      std::vector<TMenuItem*> subs;
      for (TMenuItem* it : VisibleMenuItems(chain.back()))
        if (it->Count() > 0) subs.push_back(it);
      if (!subs.empty()) shown = subs;
    }
    // One time in four, items of every open drop-down join the candidates, so that the pointer
    // also goes back to the outer ones.
    if (Pick(0, 3) == 0)
      for (TMenuItem* parent : chain)
        for (TMenuItem* it : VisibleMenuItems(parent)) shown.push_back(it);
    // One point in eight, or any when no item is shown, falls anywhere on the form. The range
    // starts 30 pixels above the client area because the menu bar lies there.
    if (shown.empty() || Pick(0, 7) == 0) return form_->ClientToScreen(TPoint(Pick(0, 420), Pick(-30, 300)));
    const TRect r = ShownRect(shown[static_cast<size_t>(Pick(0, static_cast<int32_t>(shown.size()) - 1))]);
    // One time in four the point may miss the item, by up to 20 pixels sideways and 20 / 4 = 5 up
    // or down. Right and Bottom are exclusive, hence the - 1: an item from 10 to 60 gives 10 to
    // 59.
    const int32_t m = Pick(0, 3) == 0 ? 20 : 0;
    return TPoint(Pick(r.Left - m, r.Right - 1 + m), Pick(r.Top - m / 4, r.Bottom - 1 + m / 4));
  };
  auto at = [](const char* What, TPoint P) {
    return std::string(What) + " " + std::to_string(P.X) + "," + std::to_string(P.Y);
  };
  auto step = [&](const TPick& Pick, std::string& What) {
    // The expectations of the previous step must go first, as most branches leave them untouched
    // and check would otherwise judge this step by them.
    expectRun = false;
    expected = nullptr;
    clicksMade = 1;
    clicks_.clear();
    // Several labels on one branch give it more weight: keys get three chances in 16, while the
    // program's changes to an item get two.
    switch (Pick(0, 15)) {
      case 0:
      case 1: {
        const TPoint p = somewhere(Pick);
        SimulateMouse(TSimMouseAction::Move, mbLeft, p);
        What = at("hover", p);
        if (Pick(0, 1)) {
          AdvanceTime(static_cast<uint64_t>(Pick(1, 6)) * 100);
          What += " and wait";
        }
        break;
      }
      case 2:
      case 3: {
        const TPoint p = somewhere(Pick);
        SimulateMouse(TSimMouseAction::Move, mbLeft, p);
        // A click where the user sees an item without sub-items runs it.
        TMenuItem* seen = ItemAt(p);
        // ItemAt is asked after the move, which may itself open or close a drop-down, and before
        // the press, which may close the one under the pointer. A click on a line, a disabled
        // item, a sub-menu or empty space must run nothing.
        expectRun = true;
        expected = Runs(seen) ? seen : nullptr;
        wasChecked = expected && expected->Checked();
        SimulateMouse(TSimMouseAction::Press, mbLeft, p);
        Pump();
        SimulateMouse(TSimMouseAction::Release, mbLeft, p);
        What = at("click", p) + " on " + Name(seen);
        break;
      }
      case 4: {
        const TPoint p = somewhere(Pick);
        if (Pick(0, 2) == 0) {
          SimulateMouse(TSimMouseAction::Move, mbLeft, p);
          // The sequence Windows sends for a double click, in which the second press arrives as
          // DoubleClick. There is no Pump in between, and either click may run something.
          for (TSimMouseAction a : {TSimMouseAction::Press, TSimMouseAction::Release, TSimMouseAction::DoubleClick,
                                    TSimMouseAction::Release})
            SimulateMouse(a, mbLeft, p);
          What = at("double click", p);
          clicksMade = 2;
          break;
        }
        // Pressed on one item, released on another.
        SimulateMouse(TSimMouseAction::Move, mbLeft, p);
        SimulateMouse(TSimMouseAction::Press, mbLeft, p);
        Pump();
        TPoint q = p;
        // Drags over one to three further points with the button held. The item under the last one
        // is only named in the message: expectRun stays false, so check just holds the step to one
        // command.
        for (int32_t k = Pick(1, 3); k > 0; --k) {
          q = somewhere(Pick);
          SimulateMouse(TSimMouseAction::Move, mbLeft, q, {ssLeft});
          Pump();
        }
        TMenuItem* seen = ItemAt(q);
        SimulateMouse(TSimMouseAction::Release, mbLeft, q);
        What = at("press", p) + at(", release", q) + " on " + Name(seen);
        break;
      }
      case 5:
      case 6:
      case 7: {
        static const uint16_t keys[] = {VK_DOWN, VK_UP, VK_LEFT, VK_RIGHT, VK_HOME, VK_END, VK_ESCAPE, VK_RETURN,
                                        VK_RETURN, 'R', 'M', 'S', 'G', 'X'};
        const uint16_t key = keys[Pick(0, 13)];
        if (key == VK_RETURN) {
          expectRun = true;
          // Read before the key is sent, because Enter closes the menu or opens a sub-menu. The
          // name goes into What before an item that cannot run is replaced by nullptr.
          expected = KeyboardItem();
          What = "Enter on " + Name(expected);
          if (!Runs(expected)) expected = nullptr;
          wasChecked = expected && expected->Checked();
        } else {
          What = "key " + std::to_string(key);
        }
        // Letters also need the character they type: adding 32 turns 'R' (82) into 'r' (114). The
        // other keys in the table lie outside A to Z and type nothing.
        Press(key, key >= 'A' && key <= 'Z' ? std::string(1, static_cast<char>(key + 32)) : "");
        break;
      }
      case 8: {
        switch (Pick(0, 3)) {
          case 0: Press(VK_MENU); What = "Alt"; break;
          case 1: Press(VK_F10); What = "F10"; break;
          case 2: {
            // Q is the mnemonic of no bar item as the menu is built, so this also tries a letter
            // that finds nothing.
            static const char letters[] = {'F', 'V', 'L', 'H', 'Q'};
            const char c = letters[Pick(0, 4)];
            Press(static_cast<uint16_t>(c), std::string(1, static_cast<char>(c + 32)), {ssAlt});
            What = std::string("Alt+") + c;
            break;
          }
          default: {
            // Ctrl+G and Ctrl+Z belong to Grid and Undo as built, so a command can run here
            // without a menu being opened.
            const uint16_t key = Pick(0, 1) ? 'Z' : 'G';
            Press(key, "", {ssCtrl});
            What = std::string("Ctrl+") + static_cast<char>(key);
            break;
          }
        }
        break;
      }
      case 9: {
        AdvanceTime(static_cast<uint64_t>(Pick(1, 10)) * 100);
        What = "time passes";
        break;
      }
      case 10:
      case 11: {
        // The program changes an item, open or not.
        TMenuItem* it = items_[static_cast<size_t>(Pick(0, static_cast<int32_t>(items_.size()) - 1))];
        // The name is taken before the change, since the item may be renamed or deleted below.
        What = Name(it);
        const bool update = Pick(0, 3) == 0;
        if (update) menu_->BeginMenuUpdate();
        switch (Pick(0, 11)) {
          case 0: {
            // Beyond ordinary text these include an empty caption, which leaves a bar item no
            // room, a lone ampersand, a tab within the text and "-", which turns the item into a
            // line.
            static const char* const names[] = {"&Open...", "A much longer caption than before", "", "&",
                                                "Tab\tText", "E&xtra", "-"};
            it->SetCaption(names[Pick(0, 6)]);
            What += " captioned " + Name(it);
            break;
          }
          case 1: it->SetChecked(!it->Checked()); What += " checked or not"; break;
          case 2: it->SetEnabled(!it->Enabled()); What += " enabled or not"; break;
          case 3:
            // A bar item is switched only while at least two are visible, so this change cannot
            // empty the bar.
            if (it->Parent() != menu_->Items() || VisibleMenuItems(menu_->Items()).size() > 1)
              it->SetVisible(!it->Visible());
            What += " shown or hidden";
            break;
          case 4: it->SetDefault(!it->Default()); What += " default or not"; break;
          case 5: it->SetRadioItem(!it->RadioItem()); What += " radio or not"; break;
          case 6: it->SetImageIndex(Pick(-1, 2)); What += " image " + std::to_string(it->ImageIndex()); break;
          case 7: {
            static const TShortCut shorts[] = {0, ShortCut('Z', {ssCtrl}), ShortCut(VK_F5, {ssShift, ssCtrl}),
                                               static_cast<TShortCut>(0x0200 | 'W')};
            it->SetShortCut(shorts[Pick(0, 3)]);
            What += " shortcut";
            break;
          }
          case 8: {
            if (it->HasBitmap()) {
              it->SetBitmap(nullptr);
            } else {
              TBitmap b;
              b.SetSize(16, 16);
              b.Canvas()->Brush()->SetColor(clMaroon);
              b.Canvas()->FillRect(TRect(4, 4, 12, 12));
              it->SetBitmap(&b);
            }
            What += " bitmap or not";
            break;
          }
          case 9: it->SetBreak(static_cast<TMenuBreak>(Pick(0, 2))); What += " break"; break;
          case 10: {
            // The chosen item may have been a plain command; with a sub-item it becomes a sub-menu
            // and no longer counts as something that runs.
            TMenuItem* added = Add(it, "New " + std::to_string(++made_));
            if (Pick(0, 1)) Radio(added, 1);
            What += " given an item";
            break;
          }
          default:
            // The last bar item is never freed. That also keeps items_ from becoming empty, which
            // the random pick above relies on.
            if (it->Parent() != menu_->Items() || menu_->Items()->Count() > 1) {
              Free(it);
              What += " removed";
            }
            break;
        }
        if (update) {
          menu_->EndMenuUpdate();
          What += " in an update";
        }
        break;
      }
      case 12: {
        switch (Pick(0, 9)) {
          case 0: styler_->SetStyle(styles[Pick(0, 10)]); What = "style"; break;
          case 1: {
            TSideBar* side = styler_->SideBar();
            side->SetCaption("Quillane");
            side->SetVisibleIn(static_cast<TSideBarVisibleIn>(Pick(0, 2)));
            side->SetVisible(!side->Visible());
            What = "side bar shown or not";
            break;
          }
          case 2:
            menu_->SetMenuStyler(menu_->MenuStyler() ? nullptr : styler_);
            What = "styler assigned or not";
            break;
          case 3: styler_->IconBar()->SetSize(Pick(16, 32)); What = "icon bar size"; break;
          case 4: styler_->SetUseSystemFont(!styler_->UseSystemFont()); What = "system font or not"; break;
          case 5: styler_->Separator()->SetWidth(Pick(1, 4)); What = "separator width"; break;
          case 6: {
            TBackground* back = styler_->Background();
            back->SetPosition(static_cast<TBackgroundPosition>(Pick(0, 9)));
            back->SetMarginX(Pick(0, 3));
            back->SetMarginY(Pick(0, 2));
            What = "background position and margins";
            break;
          }
          case 8:
            // The styler freed (the menu paints with an internal one) and made anew.
            delete styler_;
            // styler_ must point at a live styler again at once, because later steps use it
            // whether or not the menu does. Half the time the new one is not assigned, which
            // leaves the menu on its internal styler.
            styler_ = AppMenuStyler(holder_.get());
            if (Pick(0, 1)) menu_->SetMenuStyler(styler_);
            What = "styler freed and made anew";
            break;
          case 9:
            menu_->SetImages(menu_->Images() ? nullptr : images_);
            What = "images or none";
            break;
          default: {
            TRootItem* root = styler_->RootItem();
            const TColor mirror = Pick(0, 1) ? clNone : clSilver;
            root->SetSelectedColorMirror(mirror);
            root->SetHoverColorMirror(mirror);
            styler_->SelectedItem()->SetColorMirror(mirror);
            styler_->IconBar()->SetSeparatorColor(mirror);
            What = "mirror colours";
            break;
          }
        }
        break;
      }
      case 13:
      case 14: {
        TCvStatusPane* p = panes[static_cast<size_t>(Pick(0, 2))];
        switch (Pick(0, 7)) {
          case 0: p->SetCaption(captions[Pick(0, 4)]); What = "pane caption"; break;
          case 1: p->SetBlinking(!p->Blinking()); What = "pane blinking or not"; break;
          case 2: p->SetTransparent(!p->Transparent()); What = "pane transparent or not"; break;
          case 3: p->SetWidth(Pick(10, 200)); What = "pane width"; break;
          case 4: p->SetAutoSize(!p->AutoSize()); What = "pane auto size or not"; break;
          case 5: p->SetAlignment(static_cast<TAlignment>(Pick(0, 2))); What = "pane alignment"; break;
          case 6: p->SetFrameStyle(static_cast<TFrameStyleEx>(Pick(0, 10))); What = "pane frame"; break;
          default:
            switch (Pick(0, 3)) {
              case 0: bar->SetShowSizeGrip(!bar->ShowSizeGrip()); What = "size grip or not"; break;
              case 1:
                bar->SetSimpleStatus(!bar->SimpleStatus());
                bar->SetSimpleCaption(captions[Pick(0, 4)]);
                What = "simple status or not";
                break;
              case 2: bar->SetAutoScalePanes(!bar->AutoScalePanes()); What = "panes scaled or not"; break;
              default:
                bar->SetVisualStyle(static_cast<TCvVisualStyle>(Pick(0, 2)));
                bar->SetGradientColorStyle(static_cast<TCvGradientColorStyle>(Pick(0, 2)));
                What = "bar style";
                break;
            }
            break;
        }
        break;
      }
      default: {
        if (Pick(0, 1) && bar->Visible()) {
          // The size grip dragged (or, where it does not show, the bar's corner).
          const TPoint from = bar->ClientToScreen(TPoint(bar->Width() - Pick(2, 12), bar->Height() - Pick(2, 12)));
          // The drag starts 2 to 12 pixels inside the bar's bottom right corner and may go either
          // way, so the form can grow or shrink in each direction.
          const TPoint to(from.X + Pick(-120, 120), from.Y + Pick(-80, 80));
          SimulateMouse(TSimMouseAction::Move, mbLeft, from);
          SimulateMouse(TSimMouseAction::Press, mbLeft, from);
          SimulateMouse(TSimMouseAction::Move, mbLeft, to, {ssLeft});
          SimulateMouse(TSimMouseAction::Release, mbLeft, to);
          What = at("grip dragged from", from) + at(" to", to);
        } else if (Pick(0, 3) == 0) {
          // Maximised, or a border that cannot be sized: the grip goes.
          if (Pick(0, 1)) {
            form_->SetWindowState(form_->WindowState() == wsMaximized ? wsNormal : wsMaximized);
            What = "form maximised or not";
          } else {
            form_->SetBorderStyle(form_->BorderStyle() == bsSingle ? bsSizeable : bsSingle);
            What = "form sizeable or not";
          }
        } else {
          const int32_t w = Pick(240, 600), h = Pick(160, 400);
          SimulateUserResize(form_->Handle(), w, h);
          What = "form sized " + std::to_string(w) + " x " + std::to_string(h);
        }
        break;
      }
    }
    // One Pump after whichever branch ran, so that pending messages and paints are handled before
    // check looks at the windows.
    Pump();
  };
  // A failed ASSERT leaves only this lambda, not the test. The messages may index clicks_ freely,
  // as they are built only on failure: more clicks than clicksMade, which is at least 1, means
  // that clicks_[1] exists.
  auto check = [&] {
    // What ran: at most one item a click, and the one the user saw or highlighted.
    ASSERT_LE(clicks_.size(), clicksMade) << "ran " << Name(clicks_[0]) << " and " << Name(clicks_[1]);
    if (expectRun) {
      if (expected) {
        // Fatal, unlike the checks around it, because the next line reads clicks_[0].
        ASSERT_EQ(clicks_.size(), 1u) << Name(expected) << " did not run";
        EXPECT_EQ(clicks_[0], expected) << "ran " << Name(clicks_[0]) << " instead of " << Name(expected);
      } else {
        EXPECT_TRUE(clicks_.empty()) << "ran " << Name(clicks_[0]) << " where nothing runs";
      }
      if (!clicks_.empty()) {
        EXPECT_TRUE(OpenChain().empty()) << "a menu stays open after a command";
      }
    }
    // An item that checks itself when it runs did: a radio item is checked, another toggles.
    if (!clicks_.empty() && clicks_[0] == expected && expected->AutoCheck()) {
      // The comparison above also rules out nullptr, as clicks_ holds only real items. Grid,
      // unchecked before, must now be checked, and unchecked if it was checked; a radio item
      // chosen twice stays checked.
      EXPECT_EQ(expected->Checked(), expected->RadioItem() || !wasChecked) << Name(expected);
    }
    ExpectShowsWholeRepaint(form_->MenuBar(), "the menu bar");
    // A fatal failure inside the helper ends only the helper, so it has to be asked for here.
    if (HasFatalFailure()) return;
    const std::vector<TMenuItem*> chain = OpenChain();
    std::set<HWND> open;
    for (TMenuItem* parent : chain) {
      const HWND drop = MenuWindowFromMenu(parent->Handle());
      open.insert(drop);
      seen_.insert(drop);
      EXPECT_TRUE(NativeVisible(drop)) << "the drop-down of " << Name(parent) << " is not shown";
      ExpectShowsWholeRepaint(FindControl(drop), "the drop-down of " + Name(parent));
      if (HasFatalFailure()) return;
    }
    // A closed drop-down leaves no window behind.
    for (HWND w : seen_)
      if (!open.count(w)) {
        // A closed window may be either destroyed or merely hidden; both pass.
        EXPECT_FALSE(IsWindow(w) && NativeVisible(w)) << "a closed drop-down still shows";
      }
    // An open drop-down hangs from the item highlighted in the window above it (when that item
    // has room to show).
    TMenuItem* above = menu_->Items();
    // Goes down one level per turn. With File and Recent open, the bar must highlight File and
    // File's drop-down must highlight Recent. An item without room is skipped but still becomes
    // the parent for the next level.
    for (TMenuItem* parent : chain) {
      if (!ShownRect(parent).IsEmpty()) {
        EXPECT_EQ(Highlighted(above), parent) << "the drop-down of " << Name(parent) << " shows under "
                                              << Name(Highlighted(above));
      }
      above = parent;
    }
    // Each window highlights one item at most.
    std::vector<TMenuItem*> parents{menu_->Items()};
    parents.insert(parents.end(), chain.begin(), chain.end());
    for (TMenuItem* parent : parents) {
      int32_t highlighted = 0;
      // Each comparison adds 0 or 1. Looking up an item that was never painted creates an empty
      // state for it, which counts as not selected.
      for (TMenuItem* it : VisibleMenuItems(parent))
        highlighted += !ShownRect(it).IsEmpty() && drawn_[it].Contains(odSelected);
      EXPECT_LE(highlighted, 1) << "items highlighted under " << Name(parent);
    }
    // A checked radio item is the only checked one of its group.
    for (TMenuItem* it : items_) {
      if (!it->RadioItem() || !it->Checked()) continue;
      // Only items under the same parent are compared: equal group numbers in different sub-menus
      // do not exclude each other.
      for (int32_t i = 0; i < it->Parent()->Count(); ++i) {
        TMenuItem* other = it->Parent()->Items(i);
        if (other != it && other->RadioItem() && other->GroupIndex() == it->GroupIndex()) {
          EXPECT_FALSE(other->Checked()) << Name(it) << " and " << Name(other) << " both checked";
        }
      }
    }
  };
  // The three lambdas hold references to locals of this test, so the walk has to finish before the
  // test returns.
  Walk(bar, {1, 4, 6, 12, 13, 15, 19, 23, 24}, 80, begin, step, check);
}

// =============================================================================================
// Short sequences that once left a menu window showing something a repaint does not, or ran an
// item the user did not choose

TEST_F(CvMenuWalkTest, ShortSequencesShowWhatARepaintShowsAndRunWhatTheUserChose) {
  // Name labels any failure through SCOPED_TRACE. Run only makes the sequence and the checks
  // special to it; the loop below compares the windows left open with a repaint.
  struct TCase {
    const char* Name;
    std::function<void()> Run;
  };
  const TCase cases[] = {
      {"a styler's colours changed while a drop-down is open",
       [&] {
         OpenByKey('f');
         styler_->RootItem()->SetColor(clYellow);
         styler_->Background()->SetColor(clAqua);
       }},
      {"a styler with a border swapped for one without while a drop-down is open",
       [&] {
         OpenByKey('f');
         menu_->SetMenuStyler(nullptr);
         // Without a Pump here the styler would be back before the open drop-down had handled
         // losing it.
         Pump();
         menu_->SetMenuStyler(styler_);
       }},
      {"a drop-down opened with an earlier bar item hidden joins its own bar item",
       [&] {
         styler_->SetMenuBorderColor(clRed);
         FileMenu()->SetVisible(false);
         Pump();
         OpenByKey('v');
         // Index 1 of the tree even though File is hidden; on the native bar View now stands at
         // position 0.
         TMenuItem* view = menu_->Items()->Items(1);
         const HWND drop = MenuWindowFromMenu(view->Handle());
         ASSERT_NE(drop, nullptr);
         TRect wr;
         // Needed to turn the screen place of the item into one within the window: an item ending
         // at 130 over a window starting at 60 is looked at in column 130 - 60 - 3 = 67, in the
         // second row.
         GetWindowRect(drop, &wr);
         // The top border gives way to the background under the item.
         EXPECT_EQ(WindowSurface(drop)->GetPixel(ShownRect(view).Right - wr.Left - 3, 1), Rgb(clWhite));
       }},
      {"a click right of a drop-down, where its shape shows the form",
       [&] {
         ClickAt(Centre(FileMenu()));
         const TRect shown = ShownPart(MenuWindowFromMenu(FileMenu()->Handle()));
         const TRect row = ShownRect(FileMenu()->Items(0));
         // The item's native rectangle reaches past the visible shape, and the click has to land
         // between the two. With a shape ending at 200 and a row ending at 218, p lies at 202:
         // inside the row, but where the user sees the form.
         ASSERT_GT(row.Right, shown.Right + 4);
         const TPoint p(shown.Right + 2, (row.Top + row.Bottom) / 2);
         EXPECT_EQ(ItemAt(p), nullptr);
         ClickAt(p);
         EXPECT_TRUE(clicks_.empty()) << "ran " << Name(clicks_[0]);
         EXPECT_TRUE(OpenChain().empty());
       }},
      {"End and Home in a drop-down",
       [&] {
         OpenByKey('f');
         Press(VK_END);
         // Compared here as well, because the loop sees only the state after Home.
         ExpectShowsWholeRepaint(FindControl(MenuWindowFromMenu(FileMenu()->Handle())), "after End");
         Press(VK_HOME);
       }},
      {"a textured drop-down repainted after its sub-menu opened",
       [&] {
         styler_->SetStyle(TFantasyStyle::fsTextured);
         OpenByKey('f');
         Press('R');
       }},
      {"a textured drop-down's picture placed anew, then its sub-menu opened",
       [&] {
         styler_->SetStyle(TFantasyStyle::fsTextured);
         OpenByKey('f');
         styler_->Background()->SetPosition(bpBottomRight);
         Pump();
         Press('R');
       }},
      {"a bar item before the open one hidden in an update",
       [&] {
         styler_->SetMenuBorderColor(clRed);
         OpenByKey('v');
         menu_->BeginMenuUpdate();
         FileMenu()->SetVisible(false);
         menu_->EndMenuUpdate();
       }},
      {"bar items hidden while a drop-down is open: one before it, then its own",
       [&] {
         TMenuItem* languages = menu_->Items()->Items(2);
         OpenByKey('l');
         // Languages moves from the third place on the bar to the second while its drop-down is
         // open. It must stay open and highlighted, and close only when it is hidden itself.
         FileMenu()->SetVisible(false);
         Pump();
         EXPECT_EQ(OpenChain(), std::vector<TMenuItem*>{languages});
         EXPECT_EQ(Highlighted(menu_->Items()), languages);
         languages->SetVisible(false);
         Pump();
         EXPECT_TRUE(OpenChain().empty());
       }},
      {"items hidden while a sub-menu is open: one above its item, then its own",
       [&] {
         TMenuItem* recent = FileMenu()->Items(2);
         OpenByKey('f');
         Press('R');
         // Recent moves up one place under its open sub-menu. Hiding Recent afterwards closes only
         // that sub-menu and leaves File open.
         FileMenu()->Items(0)->SetVisible(false);
         Pump();
         EXPECT_EQ(OpenChain(), (std::vector<TMenuItem*>{FileMenu(), recent}));
         EXPECT_EQ(Highlighted(FileMenu()), recent);
         recent->SetVisible(false);
         Pump();
         EXPECT_EQ(OpenChain(), std::vector<TMenuItem*>{FileMenu()});
       }},
      {"a drop-down measured again while it is open keeps its shape",
       [&] {
         OpenByKey('f');
         for (bool side : {true, false}) {
           styler_->SideBar()->SetVisible(side);
           Pump();
           const HWND drop = MenuWindowFromMenu(FileMenu()->Handle());
           TRect wr;
           GetWindowRect(drop, &wr);
           // The shape must be the same with and without the side bar: one pixel in from the left,
           // top and bottom, and 18 from the right. A window from 100 to 300 across shows 101 to
           // 282.
           EXPECT_EQ(ShownPart(drop), TRect(wr.Left + 1, wr.Top + 1, wr.Right - 18, wr.Bottom - 1)) << side;
         }
       }},
      {"the form narrowed while a drop-down is open, its bar item moving to another row",
       [&] {
         styler_->SetMenuBorderColor(clRed);
         OpenByKey('l');
         SimulateUserResize(form_->Handle(), 120, 300);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Every case gets a fresh menu, since the cases change stylers, captions' visibility and open
    // menus that the next one must not inherit.
    BuildMenu();
    MouseMove(form_.get(), 200, 150);
    Pump();
    c.Run();
    Pump();
    // An ASSERT inside Run leaves only that lambda; the remaining cases are then given up.
    if (HasFatalFailure()) return;
    ExpectShowsWholeRepaint(form_->MenuBar(), "the menu bar");
    for (TMenuItem* parent : OpenChain())
      ExpectShowsWholeRepaint(FindControl(MenuWindowFromMenu(parent->Handle())), "the drop-down of " + Name(parent));
    // Closes what the case left open before the next menu is built.
    EndMenu();
  }
}

}  // namespace
