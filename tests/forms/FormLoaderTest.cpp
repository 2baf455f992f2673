/*
 * Loads form descriptions in text into small component classes and checks the objects that come
 * out. The class info blocks tie property names to fields, accessors and handlers, so the loader
 * reaches the test classes through those names alone. The fixture registers the nested classes and
 * the color names once, and empties a shared log that Loaded() fills, so a test sees just its own
 * load. The tests go from text to objects and back, then through malformed and cut-off text, and
 * last through descriptions stored as resources, where the base class's text is read before the
 * derived one's.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/forms/FormLoader.h"
#include "platform/rtl/Classes_collections.h"
#include "platform/rtl/Classes_lists.h"
#include "platform/rtl/TypInfo.h"

namespace {

// Small stand-ins for controls: enough published kinds to exercise every value form.

enum class TTestAlign : uint8_t { alNone, alTop, alClient };
enum class TTestFontStyle : uint8_t { fsBold, fsItalic, fsUnderline };
using TTestFontStyles = TSet<TTestFontStyle>;

// The info is a function-local static, built on the first call, so the class info blocks get a
// pointer that stays the same and valid for the rest of the run.
PTypeInfo TypeInfo_TTestAlign() {
  static const TTypeInfo info = TTypeInfo::Enumeration("TTestAlign", {"alNone", "alTop", "alClient"});
  return &info;
}
PTypeInfo TypeInfo_TTestFontStyle() {
  static const TTypeInfo info = TTypeInfo::Enumeration("TTestFontStyle", {"fsBold", "fsItalic", "fsUnderline"});
  return &info;
}
// The set is described by its element type, so the first call here also builds the enumeration's
// info.
PTypeInfo TypeInfo_TTestFontStyles() {
  static const TTypeInfo info = TTypeInfo::Set("TTestFontStyles", TypeInfo_TTestFontStyle());
  return &info;
}
// The range is the whole of int32_t, because a color with its top bit set is stored as a negative
// number.
PTypeInfo TypeInfo_TTestColor() {
  static const TTypeInfo info = TTypeInfo::Ordinal(tkInteger, "TTestColor", INT32_MIN, INT32_MAX);
  return &info;
}
// On an unknown name v is left as it was and false is returned, so a caller must look at the
// result before it uses v.
bool TestColorToInt(std::string_view ident, int64_t& v) {
  if (SameText(ident, "clBlack")) v = 0;
  else if (SameText(ident, "clRed")) v = 0xFF;
  else return false;
  return true;
}
// The reverse of TestColorToInt. A value without a name returns false, and the writer then falls
// back on the plain number, as it does for Label1's color.
bool TestIntToColor(int64_t v, std::string& ident) {
  if (v == 0xFF) ident = "clRed";
  else if (v == 0) ident = "clBlack";
  else return false;
  return true;
}

// One log is shared by the whole process, since Loaded() has no other way to reach the running
// test. SetUp() empties it.
std::vector<std::string>& LoadedLog() {
  static std::vector<std::string> log;
  return log;
}

// The initial values here have to agree with the Default() values in the class info. A new font
// has size 8, and a writer that leaves out 8 can rely on the constructor to bring it back.
class TTestFont : public TPersistent {
  PX_CLASS(TTestFont)
 public:
  std::string name;
  int32_t size = 8;
  TTestFontStyles style;
  int32_t color = 0;
};

// An item is no component and has no name of its own, so errors in it are reported by position, as
// in Items[0].Width. The buddy pointer is a plain reference that the item does not own.
class TTestItem : public TCollectionItem {
  PX_CLASS(TTestItem)
 public:
  using TCollectionItem::TCollectionItem;
  std::string caption;
  int32_t width = 50;
  TComponent* buddy = nullptr;
  TComponent* Buddy() const { return buddy; }
  void SetBuddy(TComponent* c) { buddy = c; }
};

class TTestItems : public TOwnedCollection {
  PX_CLASS(TTestItems)
 public:
  explicit TTestItems(TPersistent* AOwner) : TOwnedCollection(AOwner, TCollectionItemClass::Of<TTestItem>()) {}
};

class TTestControl : public TComponent {
  PX_CLASS(TTestControl)
 public:
  explicit TTestControl(TComponent* AOwner) : TComponent(AOwner), items_(this) {}

  TComponent* GetParentComponent() const override { return parent_; }
  void SetParentComponent(TComponent* Value) override { parent_ = Value; }
  // The name is logged after the inherited call, at the end of the load, so the log holds the
  // final name, such as Form2_1, and shows the order in which components finish.
  void Loaded() override {
    TComponent::Loaded();
    LoadedLog().push_back(Name());
  }

  int32_t Left() const { return left_; }
  // Remembers whether the value came in during a load. A test uses this to prove that the loader
  // goes through the setter, and with csLoading already set on the component.
  void SetLeft(int32_t v) {
    left_ = v;
    left_set_while_loading = ComponentState().Contains(csLoading);
  }
  TTestFont* Font() { return &font_; }
  TStringList* Lines() { return &lines_; }
  TTestItems* Items() { return &items_; }
  TComponent* Buddy() const { return buddy_; }
  void SetBuddy(TComponent* c) { buddy_ = c; }
  // The buffer is sized from the whole stream first, so this expects the stream to stand at its
  // beginning. Three bytes in the description give a string of length 3, zero bytes included.
  void ReadData(TStream* s) {
    data.assign(static_cast<size_t>(s->Size()), '\0');
    s->ReadBuffer(data.data(), s->Size());
  }
  void WriteData(TStream* s) { s->WriteBuffer(data.data(), static_cast<int64_t>(data.size())); }
  // Decides whether Data is written at all. With empty data the property is missing from the
  // written text.
  bool HasData() const { return !data.empty(); }
  // An older description's flag that is still read, and dropped.
  void ReadOldFlag(TReader& r) { old_flag = r.ReadBoolean() ? 1 : 0; }

  std::string caption;
  TTestAlign align = TTestAlign::alNone;
  bool visible = true;
  double ratio = 0;
  TNotifyEvent on_click;
  std::string data;
  // Starts at -1 so that a flag that was not read can be told from one read as False, which gives
  // 0, or True, which gives 1.
  int old_flag = -1;
  bool left_set_while_loading = false;

 private:
  // The visual parent, kept apart from the owner. Button1 sits in Panel1 but is owned by the form.
  TComponent* parent_ = nullptr;
  int32_t left_ = 0;
  TTestFont font_;
  TStringList lines_;
  TTestItems items_;
  TComponent* buddy_ = nullptr;
};

class TTestPanel : public TTestControl {
  PX_CLASS(TTestPanel)
 public:
  using TTestControl::TTestControl;
};

class TTestButton : public TTestControl {
  PX_CLASS(TTestButton)
 public:
  using TTestControl::TTestControl;
};

// A frame made with its own component, as its own description would make it.
class TTestFrame : public TTestControl {
  PX_CLASS(TTestFrame)
 public:
  // Inner exists as soon as the frame is constructed. That is what lets a description say
  // "inherited Inner" inside the frame and change this button instead of creating another.
  explicit TTestFrame(TComponent* AOwner) : TTestControl(AOwner) {
    auto* inner = new TTestButton(this);  // owned by the frame
    inner->SetName("Inner");
    inner->SetParentComponent(this);
  }
};

class TTestForm : public TTestControl {
  PX_CLASS(TTestForm)
 public:
  using TTestControl::TTestControl;
  void Button1Click(TObject* Sender) { clicked_by = Sender; }
  TObject* clicked_by = nullptr;
};

// Adds no members. Its use is its class name and its base class, which give the resource loader a
// chain of two descriptions to read.
class TTestDerivedForm : public TTestForm {
  PX_CLASS(TTestDerivedForm)
 public:
  using TTestForm::TTestForm;
};

}  // namespace

// Size, Style and Color have defaults equal to the values of a new font, so an untouched font adds
// no lines to the written text.
PX_CLASS_INFO(TTestFont, TPersistent, [](TPropertyBuilder<TTestFont>& b) {
  b.Str("Name", &TTestFont::name);
  b.Int("Size", &TTestFont::size).Default(8);
  b.Set("Style", TypeInfo_TTestFontStyles(), &TTestFont::style).Default(TTestFontStyles{});
  b.Int("Color", &TTestFont::color, nullptr, TypeInfo_TTestColor()).Default(0);
})
PX_CLASS_INFO(TTestItem, TCollectionItem, [](TPropertyBuilder<TTestItem>& b) {
  b.Str("Caption", &TTestItem::caption);
  b.Int("Width", &TTestItem::width).Default(50);
  b.Object<TComponent>("Buddy", &TTestItem::Buddy, &TTestItem::SetBuddy);
})
PX_CLASS_INFO(TTestItems, TOwnedCollection)
PX_CLASS_INFO(TTestControl, TComponent, [](TPropertyBuilder<TTestControl>& b) {
  // The order of these calls is the order of the properties in the written text, so moving one
  // changes the text that the round trip test expects.
  b.Int("Left", &TTestControl::Left, &TTestControl::SetLeft).Default(0);
  b.Str("Caption", &TTestControl::caption);
  b.Enum("Align", TypeInfo_TTestAlign(), &TTestControl::align).Default(TTestAlign::alNone);
  b.Bool("Visible", &TTestControl::visible).Default(true);
  b.Float("Ratio", &TTestControl::ratio);
  // Font, Lines and Items have a getter and no setter: the control keeps its own object, and the
  // loader fills it in place through names such as Font.Name.
  b.Object<TTestFont>("Font", &TTestControl::Font);
  b.Object<TStrings>("Lines", &TTestControl::Lines);
  b.Object<TTestItems>("Items", &TTestControl::Items);
  // With a setter, the value is a reference to another component. The description gives its name,
  // and the setter gets the pointer once that name can be resolved.
  b.Object<TComponent>("Buddy", &TTestControl::Buddy, &TTestControl::SetBuddy);
  b.Event("OnClick", &TTestControl::on_click);
  b.DefineBinaryProperty("Data", &TTestControl::ReadData, &TTestControl::WriteData, &TTestControl::HasData);
  // Just a reader is given, so OldFlag is accepted in a description but does not come back when
  // the form is written.
  b.DefineProperty("OldFlag", &TTestControl::ReadOldFlag);
})
PX_CLASS_INFO(TTestPanel, TTestControl)
PX_CLASS_INFO(TTestButton, TTestControl)
PX_CLASS_INFO(TTestFrame, TTestControl)
PX_CLASS_INFO(TTestForm, TTestControl, [](TPropertyBuilder<TTestForm>& b) { b.Method("Button1Click", &TTestForm::Button1Click); })
PX_CLASS_INFO(TTestDerivedForm, TTestForm)

namespace {

// Fixture for the loader tests. The registrations are made once for the suite and stay in place,
// while the log is emptied before each test.
class FormLoader : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // These classes are created by name from nested objects. The form classes are not in the list
    // because the tests construct the root themselves and pass it to the loader.
    for (TClass c : {TTestPanel::StaticClass(), TTestButton::StaticClass(), TTestFrame::StaticClass()}) RegisterClass(c);
    RegisterIntegerConsts(TypeInfo_TTestColor(), &TestColorToInt, &TestIntToColor);
  }
  void SetUp() override { LoadedLog().clear(); }

  // Looks a component up among those owned by owner and checks its class. A missing component or
  // one of another class records a failure and returns null, so callers must test the pointer with
  // an ASSERT before they use it.
  template <class T = TTestControl>
  T* Find(TComponent* owner, const char* name) {
    auto* c = dynamic_cast<T*>(owner->FindComponent(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
};

// Every value form, nesting, a forward reference and a Form.Component path.
const char* const kForm = R"(object Form1: TTestForm
  Left = -12
  Caption = 'It''s'#13#10 +
    'two lines'
  Font.Name = 'Arial'
  Font.Style = [fsBold, fsItalic]
  Font.Color = clRed
  object Panel1: TTestPanel
    Align = alTop
    Ratio = 1.5E3
    Buddy = Button2
    object Button1: TTestButton
      Left = $1F
      Caption = 'Smile '#$263A' '#55357#56832
      Visible = False
      Lines.Strings = (
        'a'
        'b')
      OnClick = Button1Click
      Data = {0AFF 10}
      OldFlag = True
    end
    object Button2: TTestButton
      Items = <
        item
          Caption = 'first'
          Buddy = Form1.Button1
        end
        item
          Width = 80
        end>
    end
  end
  object Label1: TTestButton
    Font.Color = $FF00000F
    Font.Style = []
  end
end
)";

// Checks the loaded objects value by value, then the parents, the references and the state that is
// left when the load is over.
TEST_F(FormLoader, BuildsANestedFormWithEveryKindOfValue) {
  TTestForm form(nullptr);
  LoadFormFromText(&form, kForm);

  EXPECT_EQ(form.Name(), "Form1");
  EXPECT_EQ(form.Left(), -12);
  EXPECT_EQ(form.caption, "It's\r\ntwo lines");
  EXPECT_EQ(form.Font()->name, "Arial");
  EXPECT_EQ(form.Font()->style, (TTestFontStyles{TTestFontStyle::fsBold, TTestFontStyle::fsItalic}));
  EXPECT_EQ(form.Font()->color, 0xFF);

  auto* panel = Find<TTestPanel>(&form, "Panel1");
  auto* button1 = Find<TTestButton>(&form, "Button1");
  auto* button2 = Find<TTestButton>(&form, "Button2");
  auto* label = Find<TTestButton>(&form, "Label1");
  ASSERT_TRUE(panel && button1 && button2 && label);
  // The four nested components are all owned by the form, however deep they stand in the text. The
  // nesting shows in the parents checked below.
  EXPECT_EQ(form.ComponentCount(), 4);
  EXPECT_EQ(panel->GetParentComponent(), &form);
  EXPECT_EQ(button1->GetParentComponent(), panel);
  EXPECT_EQ(button2->GetParentComponent(), panel);
  EXPECT_EQ(label->GetParentComponent(), &form);

  EXPECT_EQ(panel->align, TTestAlign::alTop);
  EXPECT_EQ(panel->ratio, 1500.0);
  EXPECT_EQ(panel->Buddy(), button2);  // declared after the reference
  EXPECT_EQ(button1->Left(), 31);
  EXPECT_TRUE(button1->left_set_while_loading);
  // #55357#56832 is the surrogate pair D83D DE00, which has to be joined into the single character
  // U+1F600 and not converted half by half.
  EXPECT_EQ(button1->caption, "Smile \u263A \U0001F600");
  EXPECT_FALSE(button1->visible);
  EXPECT_EQ(button1->Lines()->Text(), "a\r\nb\r\n");
  // The length is passed because the bytes are binary data. The space in {0AFF 10} is skipped, so
  // the six digits make three bytes.
  EXPECT_EQ(button1->data, std::string("\x0A\xFF\x10", 3));
  EXPECT_EQ(button1->old_flag, 1);
  ASSERT_TRUE(button1->on_click);
  // Calling the event proves that the name Button1Click was bound to the method of this form, with
  // the sender passed through.
  button1->on_click(button1);
  EXPECT_EQ(form.clicked_by, button1);

  ASSERT_EQ(button2->Items()->Count(), 2);
  auto* first = static_cast<TTestItem*>(button2->Items()->Items(0));
  auto* second = static_cast<TTestItem*>(button2->Items()->Items(1));
  EXPECT_EQ(first->caption, "first");
  EXPECT_EQ(first->width, 50);
  EXPECT_EQ(first->buddy, button1);
  EXPECT_EQ(second->width, 80);
  // $FF00000F does not fit a positive int32_t. Its 32 bits are kept, which makes -16777201.
  EXPECT_EQ(label->Font()->color, static_cast<int32_t>(0xFF00000F));

  // Loaded() comes in the order of the text, a parent before its children, and once for each
  // component.
  EXPECT_EQ(LoadedLog(), (std::vector<std::string>{"Form1", "Panel1", "Button1", "Button2", "Label1"}));
  for (TComponent* c : {static_cast<TComponent*>(&form), static_cast<TComponent*>(panel), static_cast<TComponent*>(label)}) {
    EXPECT_FALSE(c->ComponentState().Contains(csLoading));
    EXPECT_FALSE(c->ComponentState().Contains(csReading));
  }
}

// The written text is a normal form of the description, not a copy: $1F becomes 31, the joined
// string becomes one literal, Form1.Button1 becomes Button1, and the empty Font.Style and OldFlag
// are gone.
TEST_F(FormLoader, WritesWhatItReadsAndReadsWhatItWrites) {
  TTestForm form(nullptr);
  LoadFormFromText(&form, kForm);
  const std::string written = WriteComponentToText(&form);
  EXPECT_EQ(written, R"(object Form1: TTestForm
  Left = -12
  Caption = 'It''s'#13#10'two lines'
  Font.Name = 'Arial'
  Font.Style = [fsBold, fsItalic]
  Font.Color = clRed
  object Panel1: TTestPanel
    Align = alTop
    Ratio = 1500
    Buddy = Button2
    object Button1: TTestButton
      Left = 31
      Caption = 'Smile ☺ 😀'
      Visible = False
      Lines.Strings = (
        'a'
        'b')
      OnClick = Button1Click
      Data = {
        0AFF10}
    end
    object Button2: TTestButton
      Items = <
        item
          Caption = 'first'
          Buddy = Button1
        end
        item
          Width = 80
        end>
    end
  end
  object Label1: TTestButton
    Font.Color = -16777201
  end
end
)");

  // Back through a stream in UTF-16 with its byte order mark, into a fresh form.
  TTestForm copy(nullptr);
  TStringStream stream(EncodeTextBytes(written, teUtf16LE));
  LoadFormFromStream(&copy, &stream);
  // Writing the copy must give the same text again, so nothing was lost or changed by reading the
  // normal form.
  EXPECT_EQ(WriteComponentToText(&copy), written);
  // Compared with the copy's own Button2, since a reference resolved to the first form's button
  // would give the same text.
  EXPECT_EQ(Find<TTestPanel>(&copy, "Panel1")->Buddy(), copy.FindComponent("Button2"));
}

TEST_F(FormLoader, RejectsBadDescriptionsWithTheLine) {
  struct Case {
    const char* text;
    const char* message;
    // True where the text cannot be parsed, which must give EParserError. False where it parses
    // but does not fit the classes, which gives an EReadError that is not an EParserError.
    bool syntax;
  } cases[] = {
      {"object Form1: TTestForm\n  Left = 1\n  object Button1: TTestButton\n    Captoin = 'x'\n  end\nend",
       "Line 4: Error reading Button1.Captoin: Property Captoin does not exist", false},
      {"object Form1: TTestForm\n\n  object B: TNoSuchButton\n  end\nend", "Line 3: Class TNoSuchButton not found", false},
      {"object Form1: TTestForm\n  Font.Size2 = 3\nend", "Line 2: Error reading Form1.Font.Size2: Property Size2 does not exist", false},
      {"object Form1: TTestForm\n  Align = alSideways\nend", "Line 2: Error reading Form1.Align: Invalid property value", false},
      {"object Form1: TTestForm\n  Left = 'x'\nend", "Line 2: Error reading Form1.Left: Invalid property value", false},
      {"object Form1: TTestForm\n  Left = 99999999999\nend", "Line 2: Error reading Form1.Left: Range check error", false},
      {"object Form1: TTestForm\n  Font.Style = [fsBold, fsWide]\nend", "Line 2: Error reading Form1.Font.Style: Invalid property value", false},
      {"object Form1: TTestForm\n  OnClick = NoSuchClick\nend",
       "Line 2: Error reading Form1.OnClick: Method NoSuchClick not found in TTestForm", false},
      {"object Form1: TTestForm\n  Buddy = Ghost\nend", "Line 2: Error reading Form1.Buddy: Component Ghost not found", false},
      {"object Form1: TTestForm\n  Lines.Strings = (\n    'a'\n    1)\nend",
       "Line 2: Error reading Form1.Lines.Strings: Invalid property value", false},
      {"object Form1: TTestForm\n  Items = <\n    item\n      Width = 'x'\n    end>\nend",
       "Line 4: Error reading Form1.Items[0].Width: Invalid property value", false},
      {"object Form1: TTestForm\n  OldFlag = 1\nend", "Line 2: Error reading Form1.OldFlag: Invalid property value", false},
      {"object Form1: TTestForm\n  object B: TTestButton\n  end\n  object B: TTestButton\n  end\nend",
       "Line 4: A component named B already exists", false},
      {"object Form1: TTestForm\n  inherited Ghost: TTestButton\n  end\nend", "Line 2: Ancestor for 'Ghost' not found", false},
      {"object Form1: TTestPanel\nend", "Line 1: The description is of a TTestPanel, not of a TTestForm", false},
      {"object Form1: TTestForm\n  Caption = 'abc\nend", "Line 2: Unterminated string", true},
      {"object Form1: TTestForm\n  Caption = #70000\nend", "Line 2: Invalid character code", true},
      {"object Form1: TTestForm\n  Caption = 'a' +\n\nend", "Line 4: String expected", true},
      {"object Form1: TTestForm\n  Data = {0A\n  B}\nend", "Line 3: Odd number of hexadecimal digits in binary value", true},
      {"object Form1: TTestForm\n  Left = 12px\nend", "Line 2: Invalid number", true},
      {"object Form1: TTestForm\n  object B: TTestButton\n  end\n  Left = 1\nend", "Line 4: 'end' expected", true},
      {"object Form1: TTestForm\n  Left = 1\n", "Line 3: 'end' expected", true},
      {"object Form1: TTestForm\nend\nend", "Line 3: End of the description expected", true},
      {"Form1: TTestForm\nend", "Line 1: 'object' expected", true},
  };
  for (const Case& c : cases) {
    TTestForm form(nullptr);
    try {
      LoadFormFromText(&form, c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Message(), c.message);
      EXPECT_EQ(dynamic_cast<const EParserError*>(&e) != nullptr, c.syntax) << c.message;
    }
    // A failed load must still take the loading state off the form and off the components it had
    // already made, or they would go on behaving as if half loaded.
    EXPECT_FALSE(form.ComponentState().Contains(csLoading)) << c.message;
    for (int i = 0; i < form.ComponentCount(); ++i)
      EXPECT_FALSE(form.Components(i)->ComponentState().Contains(csLoading)) << c.message;
  }
}

// Loads the description cut after each possible number of characters, from the empty text up to
// one short of the whole. A cut must end in EReadError, and an exception of another type fails the
// test.
TEST_F(FormLoader, TruncatedTextFailsCleanly) {
  const std::string text = kForm;
  for (size_t n = 0; n < text.size(); ++n) {
    TTestForm form(nullptr);
    try {
      LoadFormFromText(&form, text.substr(0, n));
      // Only the cut of the final line break leaves a complete description.
      EXPECT_EQ(n, text.size() - 1);
    } catch (const EReadError&) {
    }
  }
}

// The second Items list replaces the first, whose items are gone by the time references are
// resolved. A reference still pending for one of them would be written into a freed item.
TEST_F(FormLoader, ReplacedCollectionDropsReferencesOfItsOldItems) {
  TTestForm form(nullptr);
  LoadFormFromText(&form, R"(object Form1: TTestForm
  Items = <
    item
      Buddy = Form1
    end
    item
    end>
  Items = <
    item
      Buddy = B
    end>
  object B: TTestButton
  end
end)");
  // One item, not three: the second list does not add to the first.
  ASSERT_EQ(form.Items()->Count(), 1);
  EXPECT_EQ(static_cast<TTestItem*>(form.Items()->Items(0))->buddy, form.FindComponent("B"));
}

// An ancestor's description and the inherited form's, read as one load, with an inline frame.
const char kBaseForm[] = R"(object Form1: TTestForm
  Caption = 'Base'
  object Button1: TTestButton
    Caption = 'OK'
  end
end
)";
// "inherited" changes a component that is already there, "inline" brings in a frame, and "object"
// creates a new component. Inside the frame, Button1 names a component of the surrounding form.
const char kDerivedForm[] = R"(inherited Form2: TTestDerivedForm
  Caption = 'Derived'
  inherited Button1: TTestButton
    Left = 5
  end
  inline Frame1: TTestFrame
    Left = 7
    inherited Inner: TTestButton
      Buddy = Button1
    end
    object Extra: TTestButton
    end
  end
end
)";

// Both descriptions are found by class name in upper case and applied to one form, the base
// class's first.
TEST_F(FormLoader, ReadsInheritedDescriptionsFromResources) {
  // The sizes leave out the terminating zero, which is not part of the description.
  static const TResourceEntry entries[] = {
      {"TTESTFORM", "RCDATA", reinterpret_cast<const unsigned char*>(kBaseForm), sizeof kBaseForm - 1},
      {"TTESTDERIVEDFORM", "RCDATA", reinterpret_cast<const unsigned char*>(kDerivedForm), sizeof kDerivedForm - 1},
  };
  static const TResourceTable table{entries, 2};
  RegisterResourceTable(&table);

  TComponent app(nullptr);
  auto* taken = new TTestButton(&app);  // owned by app: the form's name must be made unique
  taken->SetName("Form2");
  auto* form = new TTestDerivedForm(&app);
  bool found = LoadFormFromResource(form);
  TTestPanel panel(nullptr);
  bool foundForPanel = LoadFormFromResource(&panel);
  // Unregistered before the first check, so that an ASSERT that ends the test early cannot leave
  // the table to the tests that follow.
  UnregisterResourceTable(&table);

  EXPECT_TRUE(found);
  // No entry carries the panel's class name. A missing description is answered with false, not
  // with an exception.
  EXPECT_FALSE(foundForPanel);
  // The derived text names the form Form2, but app already owns a component of that name, so a
  // number is added.
  EXPECT_EQ(form->Name(), "Form2_1");
  EXPECT_EQ(form->caption, "Derived");
  auto* button = Find<TTestButton>(form, "Button1");
  auto* frame = Find<TTestFrame>(form, "Frame1");
  ASSERT_TRUE(button && frame);
  // The caption comes from the base text and Left from the derived one, so the second description
  // changed the same button and kept what it did not mention.
  EXPECT_EQ(button->caption, "OK");
  EXPECT_EQ(button->Left(), 5);
  EXPECT_EQ(frame->Left(), 7);
  EXPECT_TRUE(frame->ComponentState().Contains(csInline));
  // Searched in the frame and not in the form, because the frame owns Inner as well as the Extra
  // that the description adds.
  auto* inner = Find<TTestButton>(frame, "Inner");
  auto* extra = Find<TTestButton>(frame, "Extra");
  ASSERT_TRUE(inner && extra);
  EXPECT_EQ(inner->Buddy(), button);
  EXPECT_EQ(extra->GetParentComponent(), frame);
  // Button1 stands in both descriptions but appears once here: the two texts count as one load.
  EXPECT_EQ(LoadedLog(), (std::vector<std::string>{"Form2_1", "Button1", "Frame1", "Inner", "Extra"}));
}

// Descriptions read ahead of the load (on a thread of their own) are the ones the next load of
// that class takes, as they were when read: a reading error surfaces at that load, with its line.
TEST_F(FormLoader, PreparedDescriptionsAreTakenByTheNextLoad) {
  static const TResourceEntry entries[] = {
      {"TTESTFORM", "RCDATA", reinterpret_cast<const unsigned char*>(kBaseForm), sizeof kBaseForm - 1},
      {"TTESTDERIVEDFORM", "RCDATA", reinterpret_cast<const unsigned char*>(kDerivedForm), sizeof kDerivedForm - 1},
  };
  static const TResourceTable table{entries, 2};
  static const char kBroken[] = "inherited Form2: TTestDerivedForm\n  Caption = 'Broken\nend\n";
  static const TResourceEntry brokenEntries[] = {
      {"TTESTFORM", "RCDATA", reinterpret_cast<const unsigned char*>(kBaseForm), sizeof kBaseForm - 1},
      {"TTESTDERIVEDFORM", "RCDATA", reinterpret_cast<const unsigned char*>(kBroken), sizeof kBroken - 1},
  };
  static const TResourceTable broken{brokenEntries, 2};

  RegisterResourceTable(&table);
  PrepareFormResource(TTestDerivedForm::StaticClass());
  // With the table gone, the load below can succeed only from what was prepared.
  UnregisterResourceTable(&table);
  TComponent app(nullptr);
  auto* form = new TTestDerivedForm(&app);
  EXPECT_TRUE(LoadFormFromResource(form));
  EXPECT_EQ(form->caption, "Derived");
  auto* button = Find<TTestButton>(form, "Button1");
  ASSERT_TRUE(button);
  EXPECT_EQ(button->caption, "OK");
  EXPECT_EQ(button->Left(), 5);
  ASSERT_TRUE(Find<TTestFrame>(form, "Frame1"));
  // Taken once: the next load reads the resources, which are gone now.
  EXPECT_FALSE(LoadFormFromResource(new TTestDerivedForm(&app)));

  RegisterResourceTable(&broken);
  // Preparing a broken description does not throw here. The error is kept and comes out of
  // LoadFormFromResource, where a caller can handle it.
  PrepareFormResource(TTestDerivedForm::StaticClass());
  UnregisterResourceTable(&broken);
  try {
    LoadFormFromResource(new TTestDerivedForm(&app));
    ADD_FAILURE() << "a broken description was loaded";
  } catch (const EParserError& e) {
    EXPECT_EQ(e.Message(), "Line 2: Unterminated string");
  }
}

}  // namespace
