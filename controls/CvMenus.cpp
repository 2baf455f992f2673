// The owner-drawn main menu.
#include "controls/CvMenus.h"

#include "controls/CvMenuStylers.h"
#include "controls/CvMenuUtil.h"
#include <algorithm>
#include <vector>

#include "platform/forms/Forms.h"
#include "platform/rtl/SysUtils.h"

namespace {

// The drop-down's shape cuts this much off the right of every item.
constexpr int32_t kShadowWidth = 17;

// A bar item sits directly under the root item, which has no parent of its own. The items of a
// pop-up menu's first level have the same depth, so the cast to TMainMenu is what tells the two
// apart.
bool IsBarItem(const TMenuItem* Item) {
  const TMenuItem* parent = Item->Parent();
  return parent && !parent->Parent() && dynamic_cast<TMainMenu*>(Item->GetParentMenu());
}

}  // namespace

ICvMenu* MenuInterfaceOf(const TMenuItem* Item) {
  if (!Item) return nullptr;
  TComponent* menu = Item->GetParentMenu();
  if (!menu) menu = Item->Owner();
  // Casting to the concrete class makes a null menu and a menu of another class both come out as
  // nullptr, so callers need just one test.
  return dynamic_cast<TCvMainMenu*>(menu);
}

// Both outputs are written after the system call has succeeded, so on false the caller's starting
// values stand.
bool ReadMenuMetrics(int32_t& MenuWidth, int32_t& MenuHeight) {
  NONCLIENTMETRICS m;
  if (!SystemParametersInfo(SPI_GETNONCLIENTMETRICS, sizeof(NONCLIENTMETRICS), &m, 0)) return false;
  MenuWidth = m.iMenuWidth;
  MenuHeight = m.iMenuHeight;
  return true;
}

void HookMenuForm(ICvMenu* Menu, bool UpdateNow, bool Force) {
  TMenu* menu = Menu ? Menu->GetMenu() : nullptr;
  if (!menu) return;
  if (UpdateNow || Force) {
    Menu->UpdateItems();
    return;
  }
  // A refresh shows the styler's present look at once: the menu bar and the open drop-downs
  // paint again, their frames too, so that a border the styler no longer draws goes (measuring
  // is left to the changes that need it).
  if (auto* main = dynamic_cast<TMainMenu*>(menu))
    if (TCustomForm* form = main->Form())
      if (TWinControl* bar = form->MenuBar()) bar->Invalidate();
  // The list grows while it is walked: each item with sub-items is appended and visited in turn,
  // level by level. The loop goes by index because push_back may move the storage and would
  // invalidate iterators.
  std::vector<TMenuItem*> parents{menu->Items()};
  for (size_t i = 0; i < parents.size(); ++i) {
    if (HWND drop = MenuWindowFromMenu(parents[i]->Handle()))
      RedrawWindow(drop, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME);
    for (int32_t k = 0; k < parents[i]->Count(); ++k)
      if (parents[i]->Items(k)->Count() > 0) parents.push_back(parents[i]->Items(k));
  }
}

// The window's earlier procedure is kept in GWL_USERDATA by ShapeMenuPopupWindow. It is read
// before the switch back clears that slot, so the hiding or closing message itself still reaches
// it. Once the procedure is restored, the next showing of the same window counts as new and is
// shaped and moved again.
LRESULT MenuPopupWndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  const auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtr(Wnd, GWL_USERDATA));
  // Nonzero tells the system that the background is already erased, so nothing is painted under
  // the items.
  if (Msg == WM_ERASEBKGND) return 1;
  if ((Msg == WM_SHOWWINDOW && !WParam) || Msg == WM_CLOSE || Msg == WM_DESTROY) {
    SetWindowRgn(Wnd, nullptr, FALSE);
    if (previous) {
      SetWindowLongPtr(Wnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
      SetWindowLongPtr(Wnd, GWL_USERDATA, 0);
    }
  }
  return previous ? CallWindowProc(previous, Wnd, Msg, WParam, LParam) : DefWindowProc(Wnd, Msg, WParam, LParam);
}

void ShapeMenuPopupWindow(TMenuItem* Item, TCanvas* Canvas) {
  ICvMenu* intf = MenuInterfaceOf(Item);
  if (!intf || !Canvas) return;
  auto* menu = dynamic_cast<TMainMenu*>(intf->GetMenu());
  HWND wnd = WindowFromDC(Canvas->Handle());
  // The canvas may belong to no window, as with a memory bitmap, or to the form that carries the
  // bar; neither may be reshaped.
  if (!IsWindow(wnd) || (menu && wnd == menu->WindowHandle()) || IsBarItem(Item)) return;
  TCustomCvMenuStyler* styler = intf->GetCurrentStyler();
  TRect R;
  GetWindowRect(wnd, &R);
  const int32_t w = R.Width(), h = R.Height();
  // The level of the drop-down: 1 for the first drop-down of a main menu, 0 for a pop-up menu's.
  int32_t level = -1;
  // Counting starts at -1 so that the root gives 0. For an item in the first drop-down of a main
  // menu the loop meets the bar item and then the root, which gives 1.
  for (const TMenuItem* p = Item->Parent(); p; p = p->Parent()) ++level;
  const bool firstLevel = level == (menu ? 1 : 0);
  // A deeper drop-down opened to the left of its parent item (the parent lies to its right).
  bool openedLeft = false;
  TMenuItem* parent = Item->Parent();
  TRect parentRect;
  // The bar's items are found through the form's window, the drop-downs' by their menus; an
  // item's position there counts only the items shown.
  HWND owner = firstLevel && menu ? menu->WindowHandle() : nullptr;
  bool parentShown = false;
  // The first level of a pop-up menu hangs directly on the root, which has no rectangle to look
  // up, so parentShown stays false there.
  if (parent && parent->Parent()) {
    const std::vector<TMenuItem*> shown = VisibleMenuItems(parent->Parent());
    const auto at = std::find(shown.begin(), shown.end(), parent);
    parentShown = at != shown.end() && GetMenuItemRect(owner, parent->Parent()->Handle(),
                                                       static_cast<UINT>(at - shown.begin()), &parentRect);
  }
  if (!firstLevel && parentShown) openedLeft = parentRect.Left > R.Left;
  // Having this procedure installed is the mark of a window already shaped. Without the test the
  // window would move again with every item painted.
  if (GetWindowLongPtr(wnd, GWL_WNDPROC) != reinterpret_cast<LONG_PTR>(&MenuPopupWndProc)) {
    // The old procedure must be saved before it is replaced; read afterwards, the slot would give
    // MenuPopupWndProc itself, which would then call itself without end.
    SetWindowLongPtr(wnd, GWL_USERDATA, GetWindowLongPtr(wnd, GWL_WNDPROC));
    SetWindowLongPtr(wnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&MenuPopupWndProc));
    // The outer pixel and the platform's shadow strip are cut off.
    SetWindowRgn(wnd, CreateRectRgn(1, 1, w - kShadowWidth - 1, h - 1), TRUE);
    int32_t dx = 0, dy = 0;
    // A deeper drop-down moves toward its parent over the strip both have cut off, so that the
    // two adjoin.
    if (firstLevel) dx = -1, dy = -2;
    else dx = openedLeft ? kShadowWidth : -kShadowWidth;
    SetWindowPos(wnd, nullptr, R.Left + dx, R.Top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The move changed the window's position, and the join to the bar item below is worked out
    // relative to R.
    GetWindowRect(wnd, &R);
  } else {
    // A drop-down measured again while it shows keeps its shape at its new size (it stays put).
    const TRect shape(1, 1, w - kShadowWidth - 1, h - 1);
    // GetWindowRgn copies into a region that must already exist, so an empty one is made and
    // deleted here. A region given to SetWindowRgn belongs to the system afterwards and is not
    // deleted.
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    TRect box;
    if (GetWindowRgn(wnd, rgn) != ERROR) GetRgnBox(rgn, &box);
    DeleteObject(rgn);
    // This runs after each item, so the region is set, with its redraw, just when the size has
    // changed. A window 217 wide and 100 high has the shape (1, 1, 199, 99).
    if (box != shape) SetWindowRgn(wnd, CreateRectRgn(shape.Left, shape.Top, shape.Right, shape.Bottom), TRUE);
  }
  // The window DC has its origin at the window's outer corner, as the region does, so both use the
  // same coordinates. It must be released at the end.
  HDC dc = GetWindowDC(wnd);
  if (!dc) return;
  TRect frame(1, 1, w - 1, h - 1);
  frame.Right -= kShadowWidth;  // the border follows the region's right edge at every level
  const TColor back = styler->Background()->Color();
  auto frameIn = [dc](const TRect& r, TColor c) {
    if (c == clNone) return;
    HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(ColorToRGB(c)) & 0x00FFFFFF);
    FrameRect(dc, r, brush);
    DeleteObject(brush);
  };
  frameIn(frame, styler->MenuBorderColor());
  if (firstLevel && parentShown && back != clNone) {
    // The drop-down joins the bar item that opened it.
    const int32_t x0 = std::max(parentRect.Left - R.Left + 1, frame.Left), x1 = std::min(parentRect.Right - R.Left - 1, frame.Right);
    // With the bar item from 100 to 160 and the moved window at 99, x0 is 2 and x1 is 60. Row 1,
    // the top border line, is overpainted between them, so the order matters: the border has to be
    // drawn first.
    if (x0 < x1) {
      HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(ColorToRGB(back)) & 0x00FFFFFF);
      FillRect(dc, TRect(x0, 1, x1, 2), brush);
      DeleteObject(brush);
    }
  }
  // A second frame one pixel further in, in the background colour, lies between the border and the
  // items.
  TRect inner = frame;
  inner.Inflate(-1, -1);
  frameIn(inner, back);
  ReleaseDC(wnd, dc);
}

// The measuring and drawing handlers are judged separately: with KeepOwn, an item that has its own
// drawing but no measuring still gets the menu's measuring. The root item itself gets no handlers.
void AssignMenuItemHandlers(TCvMainMenu* Menu, TMenuItem* Item, bool Recursive, bool KeepOwn) {
  if (!Menu || Menu->ComponentState().Contains(csLoading)) return;
  const TAdvancedMenuDrawItemEvent draw(Menu, &TCvMainMenu::MenuItemDrawHandler);
  const TMenuMeasureItemEvent measure(Menu, &TCvMainMenu::MenuItemMeasureHandler);
  // A lambda cannot name itself, so it is passed to itself as an argument to recurse.
  auto assign = [&](TMenuItem* it, auto& self) -> void {
    // An item that already draws through this menu is left as it is, its measuring handler
    // included, but its sub-items are still visited.
    if (!(it->OnAdvancedDrawItem() == draw)) {
      if (!KeepOwn || !it->OnMeasureItem()) it->SetOnMeasureItem(measure);
      if (!KeepOwn || (!it->OnAdvancedDrawItem() && !it->OnDrawItem())) it->SetOnAdvancedDrawItem(draw);
    }
    if (Recursive)
      for (int32_t i = 0; i < it->Count(); ++i) self(it->Items(i), self);
  };
  if (Item) {
    assign(Item, assign);
    return;
  }
  TMenuItem* root = Menu->Items();
  for (int32_t i = 0; i < root->Count(); ++i) {
    TMenuItem* it = root->Items(i);
    if (Recursive) {
      assign(it, assign);
    } else {
      if (!(it->OnAdvancedDrawItem() == draw)) {
        if (!KeepOwn || !it->OnMeasureItem()) it->SetOnMeasureItem(measure);
        if (!KeepOwn || (!it->OnAdvancedDrawItem() && !it->OnDrawItem())) it->SetOnAdvancedDrawItem(draw);
      }
    }
  }
}

// =============================================================================================
// TCvMainMenu

PX_CLASS_INFO(TCvMainMenu, TMainMenu, [](TPropertyBuilder<TCvMainMenu>& b) {
  using C = TCvMainMenu;
  b.Object<TCustomCvMenuStyler>("MenuStyler", &C::MenuStyler, &C::SetMenuStyler);
  // The setter ignores its value, so a stored version cannot change what is read back.
  b.Str("Version", &C::Version, &C::SetVersion);
  // This default matches the constructor's SetOwnerDraw(true); the two have to change together.
  b.Redeclare("OwnerDraw").Default(true);
})

TCvMainMenu::TCvMainMenu(TComponent* AOwner) : TMainMenu(AOwner) {
  SetOwnerDraw(true);
  MakeInternalStyler();
}

TCvMainMenu::~TCvMainMenu() {
  if (assigned_) {
    DetachStyler(assigned_);
    assigned_->RemoveFreeNotification(this);
  }
  // The pointers are cleared before the deletion, so that a removal notice arriving from it finds
  // no assigned styler to replace.
  assigned_ = nullptr;
  current_ = nullptr;
  delete internal_;  // owned by the menu
  internal_ = nullptr;
}

void TCvMainMenu::MakeInternalStyler() {
  internal_ = new TCvMenuStyler(this);  // owned by the menu
  internal_->SetName("InternalMenuStyler");
  internal_->SetSubComponent(true);
  // AttachCurrent works on current_, so this must be set before the call.
  current_ = internal_;
  assigned_ = nullptr;
  AttachCurrent();
}

// DetachStyler undoes both links made here. A styler that outlived the menu without it would keep
// a font handler pointing at a destroyed object.
void TCvMainMenu::AttachCurrent() {
  current_->AttachToMenu(this);
  current_->Font()->SetOnChange(TNotifyEvent(this, &TCvMainMenu::StylerFontChanged));
}

// A font change repaints the bar and the open drop-downs but does not rebuild the items.
void TCvMainMenu::StylerFontChanged(TObject*) { HookMenuForm(this, false, false); }

void TCvMainMenu::DetachStyler(TCustomCvMenuStyler* Styler) {
  Styler->AttachToMenu(nullptr);
  Styler->Font()->SetOnChange(nullptr);
}

void TCvMainMenu::SetMenuStyler(TCustomCvMenuStyler* Value) {
  if (Value == assigned_) return;
  if (assigned_ && assigned_ != internal_) {
    DetachStyler(assigned_);
    assigned_->RemoveFreeNotification(this);
  }
  if (Value) {
    // While the menu is loading, the internal styler stays beside the assigned one, and Loaded
    // deletes it afterwards.
    if (internal_ && !ComponentState().Contains(csLoading)) {
      delete internal_;  // owned by the menu
      internal_ = nullptr;
    }
    assigned_ = Value;
    current_ = Value;
    // This asks for the removal notice by which Notification clears assigned_ when a styler owned
    // elsewhere is freed.
    Value->FreeNotification(this);
    AttachCurrent();
    return;
  }
  if (internal_) delete internal_;  // owned by the menu
  internal_ = nullptr;
  MakeInternalStyler();
}

void TCvMainMenu::Notification(TComponent* AComponent, TOperation Operation) {
  TMainMenu::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == internal_) {
    internal_ = nullptr;
    if (current_ == AComponent) current_ = assigned_;
  }
  if (AComponent == assigned_) {
    // The owner is read while assigned_ is still set. Normally internal_ is already null here, so
    // current_ is null until MakeInternalStyler supplies a new styler. That step is left out while
    // the menu is being destroyed or when the menu owned the freed styler.
    const bool ownStyler = assigned_->Owner() == this;
    assigned_ = nullptr;
    current_ = internal_;
    if (!ComponentState().Contains(csDestroying) && !ownStyler) MakeInternalStyler();
  }
}

void TCvMainMenu::Loaded() {
  // The inherited call comes first because it ends the loading state, during which
  // AssignMenuItemHandlers does nothing.
  TMainMenu::Loaded();
  SetOwnerDraw(true);
  {
    // Inside this block MenuChanged passes false for a rebuild to the base class; the old value
    // returns when the block ends.
    TRestore<bool> assigning(assigning_after_load_, true);
    AssignMenuItemHandlers(this, nullptr, true, true);
  }
  if (assigned_ && internal_) {
    delete internal_;  // owned by the menu
    internal_ = nullptr;
  }
  // Measures the bar again.
  if (Items()->Count() > 0) {
    Items()->Items(0)->SetVisible(false);
    Items()->Items(0)->SetVisible(true);
  }
  HookMenuForm(this, false, false);
}

void TCvMainMenu::MenuChanged(TObject* Sender, TMenuItem* Source, bool Rebuild) {
  if (updating_) AssignMenuItemHandlers(this, Source, true, true);
  else HookMenuForm(this, false, false);
  (void)Rebuild;
  // The caller's Rebuild has no effect: the base class is told to rebuild for each change except
  // those made while Loaded installs the handlers.
  TMainMenu::MenuChanged(Sender, Source, !assigning_after_load_);
}

void TCvMainMenu::BeginMenuUpdate() {
  updating_ = true;
  ++update_count_;
}

// Updates nest: after two begins, the first end leaves the count at 1 and returns with updating_
// still true, and the second does the work. The flag is cleared last, so changes raised by
// installing the handlers still take the updating path in MenuChanged.
void TCvMainMenu::EndMenuUpdate() {
  if (update_count_ > 0) --update_count_;
  if (update_count_ > 0) return;
  AssignMenuItemHandlers(this, nullptr, true, true);
  if (HWND wnd = WindowHandle()) DrawMenuBar(wnd);
  updating_ = false;
}

void TCvMainMenu::MenuItemMeasureHandler(TObject* Sender, TCanvas* ACanvas, int32_t& Width, int32_t& Height) {
  auto* item = dynamic_cast<TMenuItem*>(Sender);
  if (!item) return;
  MeasureMenuItem(item, ACanvas, MenuSideBarShown(item), Width, Height);
}

void TCvMainMenu::MenuItemDrawHandler(TObject* Sender, TCanvas* ACanvas, const TRect& ARect, TOwnerDrawState State) {
  auto* item = dynamic_cast<TMenuItem*>(Sender);
  if (!item) return;
  TRect r = ARect;
  // A drop-down item is drawn without the strip its window's region hides: a right edge of 217
  // becomes 200. Bar items keep their full width.
  if (!IsBarItem(item)) r.Right -= kShadowWidth;
  DrawMenuItem(item, ACanvas, r, MenuSideBarShown(item), State);
}

void CvMenusRegisterClasses() {
  RegisterClass(TCvMainMenu::StaticClass());
  CvMenuStylersRegisterClasses();
}
