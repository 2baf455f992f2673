/*
 * Runs forms, controls and the application object against a simulated host and checks how
 * messages, timers, modal loops, closing and stored descriptions behave together. Input is
 * injected with helpers such as Click and Press, Pump() lets waiting messages and queued calls
 * run, AdvanceTime() moves the clock, and Reports() holds the error boxes that would have been
 * shown. Work that has to happen inside a modal loop is queued before ShowModal, which does not
 * return until the form is done.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <new>
#include <thread>

#include "platform/rtl/Classes_streams.h"
#include "platform/rtl/Classes_threads.h"
#include "tests/common/TestSupport.h"
#include "tests/forms/TestHost.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/StdCtrls.h"

namespace {

// A window that records the user messages it gets.
class TReceiver : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  // Belongs to the test and may be null, in which case the user messages are still consumed but
  // not recorded.
  std::vector<std::string>* Log = nullptr;
  // Takes the messages from WM_USER to WM_USER + 999 for itself and passes the rest on. Number 999
  // is logged first and then throws, to show what becomes of an exception in a posted message's
  // handler.
  void Dispatch(TMessage& m) override {
    if (m.Msg >= WM_USER && m.Msg < WM_USER + 1000) {
      if (Log) Log->push_back(std::to_string(m.Msg - WM_USER));
      if (m.Msg == WM_USER + 999) throw EConvertError("posted handler failed");
      return;
    }
    TCustomControl::Dispatch(m);
  }
};

using FormsAppTest = FormsTest;

// Posted messages and calls queued by TThread must come out of one common order, so q10 has to
// arrive between 10 and 11.
TEST_F(FormsAppTest, PostedMessagesFromAWorkerArriveInOrderWithQueuedCalls) {
  auto form = NewForm();
  auto* r = new TReceiver(form.get());  // owned by the form
  r->SetParent(form.get());
  std::vector<std::string> log;
  r->Log = &log;
  // Asking for the handle here creates the window on the UI thread, before the worker starts to
  // post to it.
  HWND h = r->Handle();
  std::thread worker([&] {
    for (int i = 1; i <= 50; ++i) {
      PostMessage(h, WM_USER + static_cast<UINT>(i), 0, 0);
      // i is captured by value because the call runs after the loop has moved on.
      if (i % 10 == 0) TThread::Queue(nullptr, [&log, i] { log.push_back("q" + std::to_string(i)); });
    }
  });
  // The worker has finished before anything is delivered, so log is touched by one thread at a
  // time and needs no lock.
  worker.join();
  Pump();
  std::vector<std::string> expected;
  for (int i = 1; i <= 50; ++i) {
    expected.push_back(std::to_string(i));
    if (i % 10 == 0) expected.push_back("q" + std::to_string(i));
  }
  EXPECT_EQ(log, expected);
}

// A message accepted while the window existed must not be delivered once it is gone, and the dead
// handle must be refused without harm.
TEST_F(FormsAppTest, MessagesForADestroyedWindowAreDropped) {
  auto form = NewForm();
  auto* r = new TReceiver(form.get());
  r->SetParent(form.get());
  std::vector<std::string> log;
  r->Log = &log;
  HWND h = r->Handle();
  EXPECT_TRUE(PostMessage(h, WM_USER + 1, 0, 0));
  delete r;  // a component: taken out of its owner
  Pump();
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(PostMessage(h, WM_USER + 2, 0, 0));
  EXPECT_EQ(SendMessage(h, WM_USER + 3, 0, 0), 0);
}

TEST_F(FormsAppTest, SynchronizeWhileTheUIThreadServesItsLoop) {
  std::atomic<bool> done{false};
  // 0 means the call did not run, 1 that it ran on the UI thread and 2 that it ran elsewhere.
  int ranOn = 0;
  std::thread worker([&] {
    TThread::Synchronize(nullptr, [&] { ranOn = IsUIThread() ? 1 : 2; });
    done = true;
  });
  // Synchronize holds the worker until the UI thread has run its call, so messages must be
  // processed before the join. The loop gives up after 2000 rounds of at least a millisecond.
  for (int i = 0; i < 2000 && !done; ++i) {
    Application()->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  worker.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(ranOn, 1);
}

TEST_F(FormsAppTest, ExceptionsInHandlersAreReportedNotFatal) {
  auto form = NewForm();
  auto* r = new TReceiver(form.get());
  r->SetBounds(0, 0, 50, 50);
  r->SetParent(form.get());
  r->SetOnClick([](TObject*) { throw EConvertError("'x' is not a valid integer value"); });
  Pump();
  Click(r, 10, 10);
  PostMessage(r->Handle(), WM_USER + 999, 0, 0);
  Pump();
  // One report comes from the click and one from the posted message. The box adds a full stop to
  // the exception's message, while OnException below gets the message without it.
  ASSERT_EQ(Reports().size(), 2u);
  EXPECT_EQ(Reports()[0], "'x' is not a valid integer value.");
  EXPECT_EQ(Reports()[1], "posted handler failed.");
  // Still working: OnException takes the next one instead of the box, EAbort stays silent.
  std::string seen;
  Application()->SetOnException([&](TObject*, const Exception& e) { seen = e.Message(); });
  Click(r, 10, 10);
  EXPECT_EQ(seen, "'x' is not a valid integer value");
  // Abort() raises EAbort, which reaches neither the box nor the handler, so both the count and
  // seen stay as they were.
  r->SetOnClick([](TObject*) { Abort(); });
  Click(r, 10, 10);
  EXPECT_EQ(Reports().size(), 2u);
  EXPECT_EQ(seen, "'x' is not a valid integer value");
  // Memory that cannot be had: the memory manager's error, to the handler and in the box.
  r->SetOnClick([](TObject*) { throw std::bad_alloc(); });
  bool outOfMemory = false;
  // The handler takes an Exception, so std::bad_alloc has to be turned into EOutOfMemory before it
  // gets here.
  Application()->SetOnException([&](TObject*, const Exception& e) {
    seen = e.Message();
    outOfMemory = dynamic_cast<const EOutOfMemory*>(&e) != nullptr;
  });
  Click(r, 10, 10);
  EXPECT_EQ(seen, "Out of memory");
  EXPECT_TRUE(outOfMemory);
  // Without a handler the box is used again, which makes the third report.
  Application()->SetOnException(nullptr);
  Click(r, 10, 10);
  ASSERT_EQ(Reports().size(), 3u);
  EXPECT_EQ(Reports()[2], "Out of memory.");
}

TEST_F(FormsAppTest, TimersFireOnTheInjectedClockInDueOrder) {
  std::vector<std::string> log;
  TTimer a(nullptr), b(nullptr);
  a.SetInterval(100);
  b.SetInterval(150);
  a.SetOnTimer([&](TObject*) { log.push_back("a@" + std::to_string(GetTickCount64() - 100000)); });
  b.SetOnTimer([&](TObject*) { log.push_back("b@" + std::to_string(GetTickCount64() - 100000)); });
  // One millisecond short of the first timer's interval, so nothing may fire yet.
  AdvanceTime(99);
  EXPECT_TRUE(log.empty());
  // The clock now stands at 350. The first timer was due at 100, 200 and 300, the second at 150
  // and 300, and at 300 the first one goes first. Each sees the clock at its own due time, not at
  // 350.
  AdvanceTime(251);
  EXPECT_EQ(log, (std::vector<std::string>{"a@100", "b@150", "a@200", "a@300", "b@300"}));
  a.SetEnabled(false);
  b.SetOnTimer([](TObject*) { throw EInvalidOperation("timer failed"); });
  // The second timer is next due at 450 and then at 600, so moving from 350 to 500 fires it once
  // and gives one report.
  AdvanceTime(150);
  EXPECT_EQ(log.size(), 5u);
  EXPECT_EQ(Reports(), std::vector<std::string>{"timer failed."});
  // Window timers: WM_TIMER with the timer's id.
  auto form = NewForm();
  auto* r = new TReceiver(form.get());
  r->SetParent(form.get());
  std::vector<UINT_PTR> ids;
  r->SetWindowProc([&, r](TMessage& m) {
    if (m.Msg == WM_TIMER) ids.push_back(m.WParam);
    // Calls the class's own WndProc by name, so the message goes on to its usual handling and does
    // not come back to this function.
    r->TCustomControl::WndProc(m);
  });
  SetTimer(r->Handle(), 7, 40, nullptr);
  // An interval of 40 fits twice into 100, at 40 and 80. After KillTimer the next 100 milliseconds
  // add nothing.
  AdvanceTime(100);
  KillTimer(r->Handle(), 7);
  AdvanceTime(100);
  EXPECT_EQ(ids, (std::vector<UINT_PTR>{7, 7}));
  // The function refers to ids, which is destroyed before form. It has to be removed while ids
  // still exists, or messages sent during the form's destruction would reach a dead vector.
  r->SetWindowProc(nullptr);
}

TEST_F(FormsAppTest, ShowModalRunsANestedLoopAndDisablesTheOtherForms) {
  auto main = NewForm();
  auto dialog = std::make_unique<TForm>(nullptr);
  dialog->SetBounds(0, 0, 200, 100);
  bool mainDisabled = false;
  // Queued because ShowModal blocks: the call runs in the nested loop, the one moment when main's
  // disabled state can be seen, and then ends that loop.
  Application()->QueueCall([&] {
    mainDisabled = !IsWindowEnabled(main->Handle());
    dialog->SetModalResult(mrOk);
  });
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  EXPECT_TRUE(mainDisabled);
  EXPECT_TRUE(IsWindowEnabled(main->Handle()));
  EXPECT_FALSE(dialog->Visible());
  // Closing a modal form answers mrCancel; OnCloseQuery can refuse once.
  int asked = 0;
  dialog->SetOnCloseQuery([&](TObject*, bool& can) {
    // The first question gives 1 > 1, so closing is refused and another attempt is queued. The
    // second gives 2 > 1 and is allowed.
    can = ++asked > 1;
    if (!can) Application()->QueueCall([&] { dialog->Close(); });  // the user tries again
  });
  Application()->QueueCall([&] { dialog->Close(); });
  // The mrOk of the first showing must not be left over: closing gives mrCancel.
  EXPECT_EQ(dialog->ShowModal(), mrCancel);
  EXPECT_EQ(asked, 2);
}

// While a modal form shows, the mouse reaches nothing in the windows behind it: a press on one
// of their controls neither presses it nor takes the focus there, so the keys stay with the
// modal form. Afterwards the control takes the mouse again.
TEST_F(FormsAppTest, TheWindowsBehindAModalFormTakeNoMouse) {
  auto main = NewForm();
  auto* edit = new TEdit(main.get());  // owned by the form
  edit->SetParent(main.get());
  edit->SetBounds(10, 10, 100, 24);
  Pump();
  auto dialog = std::make_unique<TForm>(nullptr);
  dialog->SetBounds(400, 400, 200, 100);
  int32_t presses = 0;
  edit->SetOnMouseDown([&](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { ++presses; });
  HWND focus = nullptr;
  // The input is sent from inside the modal loop. The focus is recorded here and compared later,
  // since it may change when the dialog closes.
  Application()->QueueCall([&] {
    Click(edit, 5, 5);
    Wheel(edit, 5, 5, 120);
    Press('X', "x");
    focus = GetFocus();
    dialog->SetModalResult(mrOk);
  });
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  EXPECT_EQ(presses, 0);
  EXPECT_NE(focus, edit->Handle());
  EXPECT_EQ(edit->Text(), "");
  // The same click works once the modal form is gone, which shows that the earlier one failed
  // because of the dialog and not because of its position.
  Click(edit, 5, 5);
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(GetFocus(), edit->Handle());
}

// Follows a form through a refused close and then an accepted one that frees it.
TEST_F(FormsAppTest, CloseAsksThenHidesOrFrees) {
  TComponent owner(nullptr);
  auto* form = new TForm(&owner);  // owned by owner
  form->Show();
  Pump();
  bool can = false;
  std::vector<std::string> events;
  form->SetOnCloseQuery([&](TObject*, bool& c) { c = can; events.push_back("query"); });
  // caFree replaces the usual hiding. The form is not deleted inside its own handler but when
  // messages are next processed, so it is still counted right after the close.
  form->SetOnClose([&](TObject*, TCloseAction& a) { a = caFree; events.push_back("close"); });
  form->SetOnDestroy([&](TObject*) { events.push_back("destroy"); });
  form->Close();
  EXPECT_TRUE(form->Visible());
  can = true;
  SimulateUserClose(form->Handle());  // the desktop's close button
  EXPECT_EQ(owner.ComponentCount(), 1) << "freed after the current message";
  Pump();
  EXPECT_EQ(owner.ComponentCount(), 0);
  // The refused close leaves one "query" and no "close". The accepted one adds the other three, in
  // this order.
  EXPECT_EQ(events, (std::vector<std::string>{"query", "query", "close", "destroy"}));
}

TEST_F(FormsAppTest, AltF4ClosesTheActiveForm) {
  auto form = NewForm();
  bool asked = false;
  form->SetOnCloseQuery([&](TObject*, bool& can) { asked = can = true; });
  // Alt goes down as a key of its own first, and F4 then carries the Alt modifier, as a real
  // keyboard would send them.
  SimulateKey(true, VK_MENU, "", {ssAlt});
  Press(VK_F4, "", {ssAlt});
  // Alt is released again so that the key state does not reach the next test.
  SimulateKey(false, VK_MENU);
  EXPECT_TRUE(asked);
  EXPECT_FALSE(form->Visible());
}

// Alt released where the window layer does not see it (a toolkit dialog had the keyboard, as the
// file dialogs do): the next key carries the toolkit's modifiers, so F4 alone is no Alt+F4 and a
// letter is typed, not a mnemonic.
TEST_F(FormsAppTest, AnAltReleasedOutsideOurWindowsIsNotHeldForTheNextKey) {
  auto form = NewForm();
  bool asked = false;
  form->SetOnCloseQuery([&](TObject*, bool& can) { asked = can = true; });
  auto* edit = new TEdit(form.get());
  edit->SetParent(form.get());
  edit->SetFocus();
  Pump();
  SimulateKey(true, VK_MENU, "", {ssAlt});
  // A negative result means the high bit is set, which is how GetKeyState says that a key is down.
  ASSERT_TRUE(GetKeyState(VK_MENU) < 0);
  // F4 arrives without the Alt modifier. That alone must correct the remembered state of Alt,
  // since no release was seen.
  Press(VK_F4);
  EXPECT_FALSE(GetKeyState(VK_MENU) < 0);
  EXPECT_FALSE(asked);
  EXPECT_TRUE(form->Visible());
  SimulateKey(true, VK_MENU, "", {ssAlt});
  Press('O', "o");
  EXPECT_EQ(edit->Text(), "o");
}

// A form with a stored description.
class TAppMainForm : public TForm {
  PX_CLASS(TAppMainForm)
 public:
  using TForm::TForm;
  std::vector<std::string> Log;
  // Logs "loaded" only if Inner exists and its parent is Outer, so the entry proves that the whole
  // tree stood before OnCreate ran.
  void FormCreate(TObject*) {
    TControl* inner = dynamic_cast<TControl*>(FindComponent("Inner"));
    Log.push_back(std::string("create ") + (inner && inner->Parent() && inner->Parent()->Name() == "Outer" ? "loaded" : "empty"));
  }
  void InnerClick(TObject*) { Log.push_back("click"); }
};

// A bare control that accepts children, so the description can put one inside another.
class TAppTestPanel : public TCustomControl {
  PX_CLASS(TAppTestPanel)
 public:
  explicit TAppTestPanel(TComponent* AOwner) : TCustomControl(AOwner) {
    SetControlStyle(ControlStyle() + csAcceptsControls);
  }
};

}  // namespace

// Published under their names so that "OnCreate = FormCreate" and "OnClick = InnerClick" in the
// description can be bound to this form.
PX_CLASS_INFO(TAppMainForm, TForm, [](TPropertyBuilder<TAppMainForm>& b) {
  b.Method("FormCreate", &TAppMainForm::FormCreate);
  b.Method("InnerClick", &TAppMainForm::InnerClick);
})
PX_CLASS_INFO(TAppTestPanel, TCustomControl)

namespace {

const char kMainForm[] = R"(object AppMainForm: TAppMainForm
  Left = 10
  Top = 20
  Caption = 'Main'
  ClientWidth = 400
  ClientHeight = 300
  Color = clBtnFace
  Font.Style = [fsBold]
  Position = poScreenCenter
  OnCreate = FormCreate
  object Outer: TAppTestPanel
    Align = alRight
    Width = 120
    Cursor = crHandPoint
    object Inner: TAppTestPanel
      Left = 10
      Top = 10
      Width = 50
      Height = 40
      Anchors = [akRight, akBottom]
      Hint = 'Short|Long hint'
      OnClick = InnerClick
      TabOrder = 0
    end
  end
end
)";

TEST_F(FormsAppTest, CreateFormReadsTheStoredDescriptionThenFiresOnCreate) {
  static const TResourceEntry entries[] = {
      {"TAPPMAINFORM", "RCDATA", reinterpret_cast<const unsigned char*>(kMainForm), sizeof kMainForm - 1}};
  static const TResourceTable table{entries, 1};
  RegisterResourceTable(&table);
  // Outer and Inner are created by class name, so their class must be known before the form is
  // read. It is taken out again at the end of the test.
  RegisterClass(TAppTestPanel::StaticClass());
  TAppMainForm* form = nullptr;
  Application()->CreateForm(form);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(Application()->MainForm(), form);
  // A single entry: OnCreate fired once, and after the description was read.
  EXPECT_EQ(form->Log, std::vector<std::string>{"create loaded"});
  EXPECT_EQ(form->ClientWidth(), 400);
  EXPECT_EQ(form->Caption(), "Main");
  auto* outer = dynamic_cast<TAppTestPanel*>(form->FindComponent("Outer"));
  auto* inner = dynamic_cast<TAppTestPanel*>(form->FindComponent("Inner"));
  ASSERT_TRUE(outer && inner);
  // Aligned to the right of a client area of 400 by 300 with a width of 120: it starts at 400 -
  // 120 = 280 and takes the full height.
  EXPECT_EQ(outer->BoundsRect(), Bounds(280, 0, 120, 300));
  EXPECT_TRUE(inner->Font()->Style().Contains(fsBold)) << "the parent's font";
  EXPECT_EQ(outer->Cursor(), crHandPoint);
  form->Show();
  Pump();
  // poScreenCenter wins over the Left = 10 of the description once the form is shown.
  EXPECT_EQ(form->Left(), (GetSystemMetrics(SM_CXSCREEN) - form->Width()) / 2);
  Click(inner, 5, 5);
  EXPECT_EQ(form->Log.back(), "click");
  // The hint of the control under the mouse is the application's.
  MouseMove(inner, 6, 6);
  // The part after the bar in 'Short|Long hint' is the long hint, which goes to the application.
  EXPECT_EQ(Application()->Hint(), "Long hint");
  form->Free();
  // Freeing the main form must clear the application's pointer to it.
  EXPECT_EQ(Application()->MainForm(), nullptr);
  UnRegisterClass(TAppTestPanel::StaticClass());
  UnregisterResourceTable(&table);
}

TEST_F(FormsAppTest, LoaderRejectsAnUnknownPropertyWithItsLine) {
  RegisterClass(TAppTestPanel::StaticClass());
  auto form = std::make_unique<TForm>(nullptr);
  const std::string text =
      "object F: TForm\n"
      "  object P: TAppTestPanel\n"
      "    Align = alTop\n"
      "    Colour = clRed\n"
      "  end\n"
      "end\n";
  // Colour stands on the fourth line of the text. The message names the component that holds the
  // property, P, and not the form around it.
  EXPECT_EQ(MessageOf<EReadError>([&] { LoadFormFromText(form.get(), text); }),
            "Line 4: Error reading P.Colour: Property Colour does not exist");
  UnRegisterClass(TAppTestPanel::StaticClass());
}

TEST_F(FormsAppTest, ScreenCursorsFormsAndMonitors) {
  TScreen* s = Screen();
  for (TCursor c : {crArrow, crCross, crIBeam, crSizeAll, crHourGlass, crHandPoint, crNo, crHSplit})
    EXPECT_NE(s->Cursors(c), nullptr) << c;
  EXPECT_NE(s->Cursors(crIBeam), s->Cursors(crArrow));
  EXPECT_EQ(s->Cursors(crNone), nullptr);
  // A copy, so that the cursor set under id 5 has a handle of its own that can be told from the
  // shared ones.
  HCURSOR mine = CopyCursor(LoadCursor(0, IDC_CROSS));
  s->SetCursors(5, mine);
  EXPECT_EQ(s->Cursors(5), mine);
  // Setting null takes the entry out, after which the id is as unknown as one that was not set.
  s->SetCursors(5, nullptr);
  EXPECT_EQ(s->Cursors(5), s->Cursors(crArrow)) << "unknown ids give the default";
  EXPECT_EQ(StringToCursor("crHandPoint"), crHandPoint);
  EXPECT_EQ(CursorToString(crSizeAll), "crSizeAll");

  auto form = NewForm();
  EXPECT_EQ(s->ActiveForm(), form.get());
  EXPECT_EQ(s->Forms(0), form.get());
  ASSERT_GE(s->MonitorCount(), 1);
  TRect work = s->Monitors(0)->WorkareaRect(), bounds = s->Monitors(0)->BoundsRect();
  EXPECT_FALSE(bounds.IsEmpty());
  EXPECT_TRUE(work.Left >= bounds.Left && work.Right <= bounds.Right);
  EXPECT_EQ(s->MonitorFromWindow(form->Handle()), s->Monitors(0));
  EXPECT_EQ(s->PixelsPerInch(), 96);
  EXPECT_EQ(s->Width(), GetSystemMetrics(SM_CXSCREEN));
}

// The toolkit paints a large window through its shared pool of threads; stopping the window layer
// ends them, so that none is still idling or half ended while the process ends (the leak checker
// that runs at the end stops every thread it finds, and can fall over one).
TEST_F(FormsAppTest, StoppingTheWindowLayerEndsTheToolkitsPaintThreads) {
  // Counts this process's threads by the names the Linux kernel lists for them. A thread that ends
  // between the listing and the reading leaves name empty and is not counted.
  const auto pooled = [] {
    int n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      n += name == "Thread (pooled)";
    }
    return n;
  };
  {
    // Many children leave the form an update region of many rectangles, which the toolkit blends
    // through its clip in bands spread over the pool.
    auto form = NewForm(1000, 700);
    // Eight columns 120 apart and eight rows 80 apart. The last panel starts at 850, 570 and ends
    // at 910, 610, so the whole grid lies inside the form with gaps between the panels.
    for (int32_t i = 0; i < 64; ++i) {
      auto* panel = new TPanel(form.get());  // owned by the form
      panel->SetBounds(10 + i % 8 * 120, 10 + i / 8 * 80, 60, 40);
      panel->SetParent(form.get());
    }
    form->Repaint();
    Pump();
  }
  // Without pool threads at this point, finding none after the shutdown would prove nothing.
  ASSERT_GT(pooled(), 0) << "a large window's paint runs on the pool";
  FormsShutdown();
  // Counted before the window layer starts again, and checked after that, so a failure still
  // leaves the layer running for what follows.
  const int left = pooled();
  FormsStartup();
  EXPECT_EQ(left, 0);
}

}  // namespace
