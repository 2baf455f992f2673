/*
 * Builds components from a text description and writes components back as such text. The text is
 * parsed whole into a tree, which a load session walks to create or find components and set their
 * properties; references between components are queued and set at the end, before the components
 * are told that loading is complete. For a class resource, the trees of the class and its
 * ancestors are applied to one root, ancestors first. They can be parsed ahead on a thread, and
 * the load then takes that result. The writer leaves out values at their defaults and produces
 * syntax the parser reads.
 */
#include "platform/forms/FormLoader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/rtl/Classes_collections.h"
#include "platform/rtl/Classes_lists.h"
#include "platform/rtl/Classes_threads.h"
#include "platform/rtl/TypInfo.h"

// ---------------------------------------------------------------------------------------------
// The parsed description.

struct TFormTextProp;

// One item of a collection, with the line it starts on. Items, values and properties contain each
// other through vectors, which is why TFormTextProp is declared ahead of its definition.
struct TFormTextItem {
  int Line = 0;
  std::vector<TFormTextProp> Props;
};

// Type tells which of the other fields count; the rest keep their initial values. True, False and
// nil have types of their own but also keep their word in Str, which the enumeration lookup and
// ReadIdent use.
struct TFormValue {
  TValueType Type = vaNull;
  int Line = 0;
  int64_t Int = 0;
  bool Hex = false;                // written as $hex: a bit pattern, so $FFFFFFFF fits 32 bits
  long double Float = 0;
  std::string Str;                 // strings and identifiers
  std::vector<std::string> Names;  // set elements
  std::vector<TFormValue> Items;   // list
  std::vector<TFormTextItem> Collection;
  TBytes Bytes;
};

struct TFormTextProp {
  std::string Path;  // Name or Sub.Name
  int Line = 0;
  TFormValue Value;
};

namespace {

enum class TBlockKind { Object, Inherited, Inline };

// Name is empty for a nameless object. Kind decides in ReadChild whether a component is created or
// an existing one is looked up; for the root it is not consulted.
struct TFormObject {
  TBlockKind Kind = TBlockKind::Object;
  int Line = 0;
  std::string Name;
  std::string ClassName;
  std::vector<TFormTextProp> Props;
  std::vector<TFormObject> Children;
};

// Nesting of objects, lists and collections beyond this is refused rather than recursed into.
constexpr int kMaxDepth = 128;
// The largest description read from a stream.
constexpr int64_t kMaxTextSize = int64_t{64} << 20;

bool IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || IsDigit(c); }
// Gives -1 for anything else, including the '\0' that Peek returns at the end, so digit loops stop
// there without a bounds check.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Parser: the whole text becomes a tree before any object is made, so a syntax error leaves
// the root untouched.

class TTextParser {
 public:
  explicit TTextParser(std::string_view text) : s_(text) {
    // A UTF-8 byte order mark is stepped over. s_ is only a view, so the text has to outlive the
    // parser.
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
  }

  TFormObject ParseForm() {
    TFormObject root = ParseObject();
    SkipBlanks();
    // One description holds one root object; after its end only blanks may follow.
    if (pos_ < s_.size()) Error("End of the description expected");
    return root;
  }

 private:
  // Counts nesting for as long as it is in scope. ParseObject and ParseValue each hold one and
  // share the count, so a list inside three nested objects is at depth 4. This bounds the
  // recursion on hostile or broken text.
  class TDeeper {
   public:
    explicit TDeeper(TTextParser& p) : p_(p) {
      if (++p_.depth_ > kMaxDepth) p_.Error("Nesting too deep");
    }
    ~TDeeper() { --p_.depth_; }

   private:
    TTextParser& p_;
  };

  [[noreturn]] void Error(std::string_view message) const {
    // line_ is how far the scan has got, which can be later than the start of the faulty
    // construct.
    throw EParserError(Format("Line %d: %s", line_, message));
  }

  // Returning '\0' at the end lets callers test a character without a bounds check. A real NUL in
  // the text looks the same, so AtEnd decides where the difference matters.
  char Peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
  bool AtEnd() const { return pos_ >= s_.size(); }

  void SkipBlanks() {
    while (pos_ < s_.size() && static_cast<unsigned char>(s_[pos_]) <= ' ') {
      char c = s_[pos_++];
      // A CR directly before an LF is not counted, so CR LF is one line, as is a lone CR or a lone
      // LF.
      if (c == '\n' || (c == '\r' && Peek() != '\n')) ++line_;
    }
  }

  // The identifier at the position (after blanks), not consumed; "" when there is none.
  std::string_view PeekIdent() {
    SkipBlanks();
    size_t end = pos_;
    // The end moves only past a valid first character, so a digit at the position gives an empty
    // result, which ReadIdent turns into an error.
    if (end < s_.size() && IsIdentStart(s_[end]))
      while (end < s_.size() && IsIdentChar(s_[end])) ++end;
    return s_.substr(pos_, end - pos_);
  }

  std::string ReadIdent(std::string_view what) {
    std::string_view id = PeekIdent();
    if (id.empty()) Error(Format("%s expected", what));
    pos_ += id.size();
    return std::string(id);
  }

  // Name or Name.Sub.Sub
  std::string ReadDotted(std::string_view what) {
    std::string name = ReadIdent(what);
    for (;;) {
      SkipBlanks();
      if (Peek() != '.') return name;
      ++pos_;
      name += '.';
      name += ReadIdent("Identifier");
    }
  }

  void Expect(char c) {
    SkipBlanks();
    if (Peek() != c) Error(Format("'%s' expected", std::string(1, c)));
    ++pos_;
  }

  static bool IsBlockKeyword(std::string_view id) {
    return SameText(id, "object") || SameText(id, "inherited") || SameText(id, "inline");
  }

  TFormObject ParseObject() {
    TDeeper deeper(*this);
    TFormObject o;
    std::string_view keyword = PeekIdent();
    // Taken after PeekIdent, which skips blanks and so brings line_ to the keyword's own line.
    o.Line = line_;
    if (SameText(keyword, "object")) o.Kind = TBlockKind::Object;
    else if (SameText(keyword, "inherited")) o.Kind = TBlockKind::Inherited;
    else if (SameText(keyword, "inline")) o.Kind = TBlockKind::Inline;
    else Error("'object' expected");
    pos_ += keyword.size();
    // The first word is a name only if a colon follows: object Panel1: TPanel has both, while
    // object TPanel gives just the class.
    std::string first = ReadIdent("Component name");
    SkipBlanks();
    if (Peek() == ':') {
      ++pos_;
      o.Name = std::move(first);
      o.ClassName = ReadIdent("Class name");
    } else {
      o.ClassName = std::move(first);  // a nameless object
    }
    for (;;) {
      std::string_view id = PeekIdent();
      // Tested after PeekIdent has skipped trailing blanks, so text that breaks off is reported as
      // a missing end instead of a missing property name.
      if (AtEnd()) Error("'end' expected");
      if (SameText(id, "end")) {
        pos_ += id.size();
        return o;
      }
      if (IsBlockKeyword(id)) {
        o.Children.push_back(ParseObject());
        continue;
      }
      // Properties come before the nested objects.
      if (!o.Children.empty()) Error("'end' expected");
      o.Props.push_back(ParseProperty());
    }
  }

  TFormTextProp ParseProperty() {
    TFormTextProp p;
    SkipBlanks();
    p.Line = line_;
    p.Path = ReadDotted("Property name");
    Expect('=');
    p.Value = ParseValue();
    return p;
  }

  TFormValue ParseValue() {
    TDeeper deeper(*this);
    SkipBlanks();
    TFormValue v;
    v.Line = line_;
    char c = Peek();
    if (c == '\'' || c == '#') {
      v.Type = vaString;
      v.Str = ParseString();
    } else if (c == '-' || c == '$' || IsDigit(c)) {
      ParseNumber(v);
    } else if (IsIdentStart(c)) {
      // Names may be dotted, as in a reference to Frame1.Edit1.
      v.Str = ReadDotted("Identifier");
      if (SameText(v.Str, "True")) v.Type = vaTrue;
      else if (SameText(v.Str, "False")) v.Type = vaFalse;
      else if (SameText(v.Str, "nil")) v.Type = vaNil;
      else v.Type = vaIdent;
    } else if (c == '[') {
      ++pos_;
      v.Type = vaSet;
      SkipBlanks();
      // An empty set [] is valid, but after a comma another element is required.
      if (Peek() != ']') {
        for (;;) {
          v.Names.push_back(ReadIdent("Set element"));
          SkipBlanks();
          if (Peek() != ',') break;
          ++pos_;
        }
      }
      Expect(']');
    } else if (c == '(') {
      ++pos_;
      v.Type = vaList;
      // List values are separated by blanks alone: ('a' 'b') has two items, while ('a' + 'b') has
      // one, because ParseString joins across the plus sign.
      for (;;) {
        SkipBlanks();
        if (AtEnd()) Error("')' expected");
        if (Peek() == ')') break;
        v.Items.push_back(ParseValue());
      }
      ++pos_;
    } else if (c == '<') {
      ++pos_;
      v.Type = vaCollection;
      ParseCollection(v);
    } else if (c == '{') {
      ++pos_;
      v.Type = vaBinary;
      ParseBinary(v);
    } else {
      Error("Property value expected");
    }
    return v;
  }

  void ParseCollection(TFormValue& v) {
    for (;;) {
      SkipBlanks();
      if (AtEnd()) Error("'>' expected");
      if (Peek() == '>') {
        ++pos_;
        return;
      }
      TFormTextItem item;
      // Read after the blanks are skipped, so it is the line of the word item.
      item.Line = line_;
      std::string_view keyword = PeekIdent();
      if (!SameText(keyword, "item")) Error("'item' expected");
      pos_ += keyword.size();
      for (;;) {
        std::string_view id = PeekIdent();
        if (AtEnd()) Error("'end' expected");
        if (SameText(id, "end")) {
          pos_ += id.size();
          break;
        }
        // An item holds properties only; collections inside it come in through their values.
        item.Props.push_back(ParseProperty());
      }
      v.Collection.push_back(std::move(item));
    }
  }

  void ParseBinary(TFormValue& v) {
    // The first digit of a pair waiting for its second, or -1 between pairs. Blanks and line
    // breaks may therefore fall anywhere, even inside a byte: 4 and 1 give 4 * 16 + 1 = 65.
    int high = -1;
    for (;;) {
      SkipBlanks();
      if (AtEnd()) Error("'}' expected");
      char c = s_[pos_];
      if (c == '}') break;
      int d = HexValue(c);
      if (d < 0) Error("Invalid binary value");
      ++pos_;
      if (high < 0) {
        high = d;
      } else {
        v.Bytes.push_back(static_cast<uint8_t>(high * 16 + d));
        high = -1;
      }
    }
    if (high >= 0) Error("Odd number of hexadecimal digits in binary value");
    ++pos_;
  }

  void ParseNumber(TFormValue& v) {
    size_t start = pos_;
    bool negative = Peek() == '-';
    if (negative) ++pos_;
    if (Peek() == '$') {
      ++pos_;
      size_t digits = pos_;
      while (HexValue(Peek()) >= 0) ++pos_;
      uint64_t u = 0;
      // from_chars knows neither $ nor a sign before it, so both were consumed by hand. More than
      // 64 bits of value is an error.
      auto [end, ec] = std::from_chars(s_.data() + digits, s_.data() + pos_, u, 16);
      if (pos_ == digits || ec != std::errc()) Error("Invalid hexadecimal number");
      (void)end;
      v.Type = vaInteger;
      v.Hex = true;
      // Negated while unsigned, where wrapping is defined: -$1 becomes all one bits, which is -1
      // as a signed value.
      v.Int = static_cast<int64_t>(negative ? 0 - u : u);
    } else {
      size_t digits = pos_;
      while (IsDigit(Peek())) ++pos_;
      if (pos_ == digits) Error("Invalid number");
      bool isFloat = false;
      // The point counts only with a digit after it. In 1. it is left unread, and the check at the
      // end of the method refuses the number.
      if (Peek() == '.' && pos_ + 1 < s_.size() && IsDigit(s_[pos_ + 1])) {
        ++pos_;
        while (IsDigit(Peek())) ++pos_;
        isFloat = true;
      }
      if (Peek() == 'e' || Peek() == 'E') {
        ++pos_;
        if (Peek() == '+' || Peek() == '-') ++pos_;
        if (!IsDigit(Peek())) Error("Invalid number");
        while (IsDigit(Peek())) ++pos_;
        isFloat = true;
      }
      // The text is converted from the sign on, so the lowest 64-bit integer can be read; negating
      // a positive number afterwards could not reach it.
      const char* first = s_.data() + start;
      const char* last = s_.data() + pos_;
      if (isFloat) {
        v.Type = vaFloat;
        auto [end, ec] = std::from_chars(first, last, v.Float);
        if (ec != std::errc() || end != last || !std::isfinite(v.Float)) Error("Invalid floating point number");
      } else {
        v.Type = vaInteger;
        auto [end, ec] = std::from_chars(first, last, v.Int);
        if (ec != std::errc() || end != last) Error("Integer out of range");
      }
    }
    // A number must end cleanly. Otherwise 12ab or 1.2.3 inside a list would fall apart into
    // several values.
    if (IsIdentChar(Peek()) || Peek() == '.') Error("Invalid number");
  }

  // Quoted parts and #codes, joined directly or by + across blanks and lines. Codes are UTF-16
  // units, so a surrogate pair written as two codes is one character.
  std::string ParseString() {
    std::u16string text;
    for (;;) {
      // Each round needs at least one part, so a plus sign with nothing after it is an error.
      bool any = false;
      for (;;) {
        char c = Peek();
        if (c == '\'') {
          ++pos_;
          std::string part;
          for (;;) {
            // A quoted part cannot cross a line end; longer text continues on the next line with a
            // plus sign.
            if (AtEnd() || Peek() == '\n' || Peek() == '\r') Error("Unterminated string");
            char ch = s_[pos_++];
            if (ch == '\'') {
              // Two quotes in a row stand for one: 'it''s' reads as it's.
              if (Peek() != '\'') break;
              ++pos_;
            }
            part += ch;
          }
          text += Utf8ToUtf16(part);
        } else if (c == '#') {
          ++pos_;
          bool hex = Peek() == '$';
          if (hex) ++pos_;
          uint32_t code = 0;
          size_t digits = pos_;
          while (hex ? HexValue(Peek()) >= 0 : IsDigit(Peek())) {
            code = code * (hex ? 16 : 10) + static_cast<uint32_t>(HexValue(Peek()));
            // Checked at each digit, so a long run of digits is refused before the 32-bit code can
            // overflow.
            if (code > 0xFFFF) Error("Invalid character code");
            ++pos_;
          }
          if (pos_ == digits) Error("Invalid character code");
          text += static_cast<char16_t>(code);
        } else {
          break;
        }
        any = true;
      }
      if (!any) Error("String expected");
      SkipBlanks();
      if (Peek() != '+') break;
      ++pos_;
      SkipBlanks();
    }
    return Utf16ToUtf8(text);
  }

  std::string_view s_;
  size_t pos_ = 0;
  int line_ = 1;
  int depth_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Building the components.

// A read error that already names its line and place; outer handlers pass it on unchanged.
class ELocatedReadError : public EReadError {
 public:
  using EReadError::EReadError;
};

[[noreturn]] void Located(int line, std::string_view message) {
  throw ELocatedReadError(Format("Line %d: %s", line, message));
}

// Carries no line number. When raised while a property is read, ReadProp catches it and adds the
// line and the property's full path.
[[noreturn]] void InvalidValue() { throw EReadError("Invalid property value"); }

std::string JoinPath(const std::string& a, std::string_view b) {
  if (a.empty()) return std::string(b);
  return a + "." + std::string(b);
}

// Font.Name gives Font and Name. There is at least one part even for an empty path, so callers may
// use the first and the last without a check.
std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> parts;
  for (;;) {
    size_t dot = path.find('.');
    parts.emplace_back(path.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    path.remove_prefix(dot + 1);
  }
}

std::string DisplayName(TComponent* c) { return c->Name().empty() ? std::string(c->ClassType()->Name) : c->Name(); }

// The class itself or an ancestor may match, which is what lets an ancestor's description be read
// into a root of a derived class.
bool ClassNamed(TClass c, std::string_view name) {
  for (; c; c = c->Parent)
    if (SameText(c->Name, name)) return true;
  return false;
}

// Where a property is being read: for messages, references and method lookup.
struct TReadPlace {
  TComponent* Component;  // the component whose block holds the property
  std::string Path;       // from the component to the object read ("", "Font", "Columns[0]")
  TComponent* Lookup;     // where component names are looked up first
};

// One load into one root. ReadRoot may be called several times, for ancestors first; then Finish
// is called once, or Abandon after a failure. Pending references and the components read are
// gathered across all the trees, so a reference can name a component that comes later.
class TLoadSession {
 public:
  explicit TLoadSession(TComponent* root) : root_(root) {}

  void ReadRoot(const TFormObject& o) {
    if (!ClassNamed(root_->ClassType(), o.ClassName))
      Located(o.Line, Format("The description is of a %s, not of a %s", o.ClassName, root_->ClassType()->Name));
    Begin(root_);
    if (!o.Name.empty()) {
      // The name as written is kept because SetRootName may give the root another one, and
      // references in the text still use the written name.
      text_root_names_.push_back(o.Name);
      try {
        SetRootName(o.Name);
      } catch (const Exception& e) {
        Located(o.Line, e.Message());
      }
    }
    TReadPlace place{root_, "", root_};
    ReadProps(place, root_, o.Props);
    for (const TFormObject& child : o.Children) ReadChild(child, root_, root_, root_);
    // The root stops reading after each tree but stays in the loading state until Finish.
    root_->SetComponentState(csReading, false);
  }

  // Sets the component references and tells every component read that loading completed.
  void Finish() {
    for (const TFixup& f : fixups_) {
      TComponent* target = FindReference(f.Reference, f.Lookup);
      if (!target)
        Located(f.Line, Format("Error reading %s: Component %s not found", f.Where, f.Reference));
      try {
        // Setting the reference runs the property's setter, so its exception gets the line and
        // place of the text that asked for it.
        SetObjectProp(f.Instance, f.Prop, target);
      } catch (const Exception& e) {
        Located(f.Line, Format("Error reading %s: %s", f.Where, e.Message()));
      }
    }
    fixups_.clear();
    // From here on the list is local and Abandon finds nothing to reset, so the catch block below
    // has to end the loading state of the components itself.
    std::vector<TComponent*> loaded = std::move(loaded_);
    loaded_.clear();
    // Reading is switched off for all of them before the first Loaded call, so no component is
    // told it is complete while another still counts as being read.
    for (TComponent* c : loaded) c->SetComponentState(csReading, false);
    for (size_t i = 0; i < loaded.size(); ++i) {
      try {
        loaded[i]->Loaded();
      } catch (...) {
        // Starts at i, since the components before it have already left the loading state.
        for (size_t j = i; j < loaded.size(); ++j) loaded[j]->SetComponentState(csLoading, false);
        throw;
      }
      loaded[i]->SetComponentState(csLoading, false);
    }
  }

  // After a failure: no component stays in the loading state.
  void Abandon() noexcept {
    for (TComponent* c : loaded_) {
      c->SetComponentState(csReading, false);
      c->SetComponentState(csLoading, false);
    }
    loaded_.clear();
    fixups_.clear();
  }

 private:
  // A reference waiting for Finish. Instance and Prop say where to store it, Reference and Lookup
  // what to find, and Line and Where serve the error message. Component and Path let
  // ReadCollection drop entries that belong to items it is about to replace.
  struct TFixup {
    TComponent* Component;
    std::string Path;
    TObject* Instance;
    PPropInfo Prop;
    std::string Reference;
    TComponent* Lookup;
    int Line;
    std::string Where;
  };

  void Begin(TComponent* c) {
    c->SetComponentState(csLoading, true);
    c->SetComponentState(csReading, true);
    // A new component passes here twice, and later trees bring the same ones again. Listing each
    // once means Loaded is called once per component.
    if (std::find(loaded_.begin(), loaded_.end(), c) == loaded_.end()) loaded_.push_back(c);
  }

  // A form's name is unique among its owner's components: Name, Name_1, Name_2...
  void SetRootName(const std::string& name) {
    std::string unique = name;
    if (TComponent* owner = root_->Owner()) {
      for (int i = 1;; ++i) {
        TComponent* other = owner->FindComponent(unique);
        // The root's own name does not count as taken. Suppose Form1 exists and the root became
        // Form1_1 from the first tree: a second tree naming Form1 finds the other form, tries
        // Form1_1, meets the root itself and keeps that name.
        if (!other || other == root_) break;
        unique = name + "_" + IntToStr(i);
      }
    }
    root_->SetName(unique);
  }

  void ReadChild(const TFormObject& o, TComponent* owner, TComponent* parent, TComponent* lookup) {
    TComponent* c = nullptr;
    // An inherited block changes a component that already exists, for example one made by the
    // ancestor's tree. It is found by name in the owner, and the class written in the block is not
    // compared.
    if (o.Kind == TBlockKind::Inherited) {
      if (o.Name.empty()) Located(o.Line, "An inherited component needs a name");
      c = owner->FindComponent(o.Name);
      if (!c) Located(o.Line, Format("Ancestor for '%s' not found", o.Name));
    } else {
      TClass cls = GetClass(o.ClassName);
      if (!cls) Located(o.Line, Format("Class %s not found", o.ClassName));
      if (!cls->InheritsFrom(TComponent::StaticClass()) || !cls->CanCreate())
        Located(o.Line, Format("Class %s cannot be created", o.ClassName));
      try {
        c = cls->Create(owner);
      } catch (const ELocatedReadError&) {
        // A constructor can run a load of its own, whose error already names a line; wrapping it
        // would bury that place under this one.
        throw;
      } catch (const Exception& e) {
        Located(o.Line, Format("Error creating %s: %s", o.ClassName, e.Message()));
      }
      if (o.Kind == TBlockKind::Inline) c->SetComponentState(csInline, true);
      // Before SetName, so the component is in the loading state when it is named and Abandon
      // resets it if naming fails.
      Begin(c);
      try {
        c->SetName(o.Name);
      } catch (const Exception& e) {
        Located(o.Line, e.Message());
      }
    }
    Begin(c);  // an inherited component joins the load here
    try {
      // The parent comes before the properties, so setters run with the component already in
      // place.
      c->SetParentComponent(parent);
    } catch (const ELocatedReadError&) {
      throw;
    } catch (const Exception& e) {
      Located(o.Line, Format("Error reading %s: cannot place it in %s: %s", DisplayName(c), DisplayName(parent), e.Message()));
    }
    // An inline component's own properties refer to the form's components; what is nested in
    // it is owned by it and refers to its components first.
    TReadPlace place{c, "", lookup};
    ReadProps(place, c, o.Props);
    bool inlined = o.Kind == TBlockKind::Inline;
    for (const TFormObject& child : o.Children)
      ReadChild(child, inlined ? c : owner, c, inlined ? c : lookup);
    // Its nested components have been read by now, so the component stops reading; loading lasts
    // until Finish.
    c->SetComponentState(csReading, false);
  }

  void ReadProps(const TReadPlace& place, TObject* instance, const std::vector<TFormTextProp>& props) {
    for (const TFormTextProp& p : props) ReadProp(place, instance, p);
  }

  void ReadProp(const TReadPlace& place, TObject* instance, const TFormTextProp& prop) {
    // The full path for messages, such as Grid1.Columns[0].Font.Name: the component, the place
    // inside it, then the path as written.
    std::string where = DisplayName(place.Component) + "." + JoinPath(place.Path, prop.Path);
    try {
      std::vector<std::string> parts = SplitPath(prop.Path);
      TObject* obj = instance;
      std::string path = place.Path;
      // Each part but the last leads to a sub-object. For Font.Name the Font object is fetched
      // from the instance and Name is then looked up on it. A part that is missing, not a class
      // property or nil ends the read with an error.
      for (size_t i = 0; i + 1 < parts.size(); ++i) {
        PPropInfo p = obj->ClassType()->FindProperty(parts[i]);
        if (!p) throw EReadError(Format("Property %s does not exist", parts[i]));
        if (p->Kind() != tkClass) throw EReadError(Format("Property %s has no properties", parts[i]));
        TObject* sub = GetObjectProp(obj, p);
        if (!sub) throw EReadError(Format("Property %s is nil", parts[i]));
        obj = sub;
        path = JoinPath(path, parts[i]);
      }
      const std::string& last = parts.back();
      TReadPlace inner{place.Component, path, place.Lookup};
      // A published property wins over a defined one of the same name, and the lines of a string
      // list are tried last.
      if (PPropInfo p = obj->ClassType()->FindProperty(last)) {
        ReadValue(inner, obj, p, prop, where);
      } else if (const TDefinedProp* d = obj->ClassType()->FindDefinedProperty(last)) {
        ReadDefined(obj, d, prop.Value);
      } else if (auto* strings = dynamic_cast<TStrings*>(obj); strings && SameText(last, "Strings")) {
        ReadStrings(strings, prop.Value);
      } else {
        throw EReadError(Format("Property %s does not exist", last));
      }
    } catch (const ELocatedReadError&) {
      throw;
    } catch (const EParserError&) {
      throw;
    } catch (const Exception& e) {
      Located(prop.Line, Format("Error reading %s: %s", where, e.Message()));
    }
  }

  void ReadValue(const TReadPlace& place, TObject* obj, PPropInfo p, const TFormTextProp& prop, const std::string& where) {
    const TFormValue& v = prop.Value;
    // The property's declared kind decides which written forms are accepted, and other forms are
    // refused. A float also takes an integer, but an integer does not take a float.
    switch (p->Kind()) {
      case tkInteger:
      case tkInt64: {
        int64_t n = 0;
        if (v.Type == vaInteger) {
          // $80000005 is parsed as 2147483653 and becomes -2147483643, but only for a property
          // with the full signed 32-bit range. The same number in decimal is passed on unchanged.
          n = v.Int;
          // $80000000..$FFFFFFFF is the bit pattern of a negative 32-bit value (colours).
          if (v.Hex && p->PropType->MinValue == std::numeric_limits<int32_t>::min() &&
              p->PropType->MaxValue == std::numeric_limits<int32_t>::max() && n > INT32_MAX && n <= UINT32_MAX)
            n = static_cast<int32_t>(static_cast<uint32_t>(n));
        } else if (v.Type == vaIdent) {
          // A word is accepted when a converter is registered for the property's type and knows
          // it.
          TIdentToInt toInt = FindIdentToInt(p->PropType);
          if (!toInt || !toInt(v.Str, n)) InvalidValue();
        } else {
          InvalidValue();
        }
        SetOrdProp(obj, p, n);
        return;
      }
      case tkChar: {
        int64_t n = 0;
        if (v.Type == vaInteger) {
          n = v.Int;
        } else if (v.Type == vaString) {
          std::u16string units = Utf8ToUtf16(v.Str);
          // One UTF-16 unit exactly. A character that needs a surrogate pair is two units and does
          // not fit the property.
          if (units.size() != 1) InvalidValue();
          n = units[0];
        } else {
          InvalidValue();
        }
        SetOrdProp(obj, p, n);
        return;
      }
      case tkEnumeration: {
        if (v.Type != vaIdent && v.Type != vaTrue && v.Type != vaFalse) InvalidValue();
        // Booleans come this way too: True and False have their own value types, but Str still
        // holds the word to look up.
        int64_t n = GetEnumValue(p->PropType, v.Str);
        if (n < 0) InvalidValue();
        SetOrdProp(obj, p, n);
        return;
      }
      case tkSet: {
        if (v.Type != vaSet) InvalidValue();
        uint64_t bits = 0;
        for (const std::string& name : v.Names) {
          int64_t e = GetEnumValue(p->PropType->CompType, name);
          if (e < 0 || e > 63) InvalidValue();
          // Each element sets the bit of its ordinal, so ordinals 0 and 2 give 1 + 4 = 5 and a
          // repeated name changes nothing. Above 63 there is no such bit, hence the check before
          // the shift.
          bits |= uint64_t{1} << e;
        }
        SetOrdProp(obj, p, static_cast<int64_t>(bits));
        return;
      }
      case tkFloat:
        if (v.Type == vaFloat) SetFloatProp(obj, p, v.Float);
        else if (v.Type == vaInteger) SetFloatProp(obj, p, static_cast<long double>(v.Int));
        else InvalidValue();
        return;
      case tkString:
        if (v.Type != vaString) InvalidValue();
        SetStrProp(obj, p, v.Str);
        return;
      case tkClass:
        if (v.Type == vaCollection) {
          ReadCollection(place, obj, p, v);
        } else if (v.Type == vaNil) {
          SetObjectProp(obj, p, nullptr);
        } else if (v.Type == vaIdent) {
          TClass cls = p->PropType->ClassType;
          if (!p->SetObj || !cls || !cls->InheritsFrom(TComponent::StaticClass())) InvalidValue();
          // Only noted here, because the target may be created later in the text. The name is
          // looked up in Finish, when all the trees have been read.
          fixups_.push_back({place.Component, place.Path, obj, p, v.Str, place.Lookup, prop.Line, where});
        } else {
          InvalidValue();
        }
        return;
      case tkMethod:
        if (v.Type == vaNil) {
          SetMethodProp(obj, p, TMethod{});
        } else if (v.Type == vaIdent) {
          // Handlers are looked up on the root, whichever component the property belongs to, so an
          // event inside an inline component also names a method of the root.
          TMethod m = MethodAddress(root_, v.Str);
          if (!m) throw EReadError(Format("Method %s not found in %s", v.Str, root_->ClassType()->Name));
          SetMethodProp(obj, p, m);
        } else {
          InvalidValue();
        }
        return;
      default:
        InvalidValue();
    }
  }

  void ReadCollection(const TReadPlace& place, TObject* obj, PPropInfo p, const TFormValue& v) {
    // The collection the object already has is refilled; the property itself is not assigned.
    auto* collection = dynamic_cast<TCollection*>(GetObjectProp(obj, p));
    if (!collection) InvalidValue();
    std::string path = JoinPath(place.Path, p->Name);
    // The items are replaced: references pending on the old ones go with them.
    std::string prefix = path + "[";
    // Happens when a derived description gives a collection again. A pending entry holds a pointer
    // to an old item, or to something inside it, and Finish would write through it after Clear.
    // The bracket in the prefix keeps Columns[ from matching a property whose name merely begins
    // with Columns.
    std::erase_if(fixups_, [&](const TFixup& f) {
      return f.Component == place.Component && f.Path.compare(0, prefix.size(), prefix) == 0;
    });
    // Paired with EndUpdate on the normal path and on the exception path, or the collection would
    // stay in its updating state.
    collection->BeginUpdate();
    try {
      collection->Clear();
      for (size_t i = 0; i < v.Collection.size(); ++i) {
        TCollectionItem* item = collection->Add();
        // The index goes into the path, so nested messages and pending references read like
        // Columns[0].
        TReadPlace inner{place.Component, Format("%s[%d]", path, static_cast<int64_t>(i)), place.Lookup};
        ReadProps(inner, item, v.Collection[i].Props);
      }
    } catch (...) {
      collection->EndUpdate();
      throw;
    }
    collection->EndUpdate();
  }

  void ReadDefined(TObject* obj, const TDefinedProp* d, const TFormValue& v) {
    // Binary data goes to the binary reader when there is one; any other case needs a general
    // reader. That one has to use up the whole value, and what it leaves unread makes the value
    // invalid.
    if (v.Type == vaBinary && d->ReadBinary) {
      TBytesStream stream(v.Bytes);
      d->ReadBinary(obj, &stream);
    } else if (d->Read) {
      TReader reader(v, root_);
      d->Read(obj, reader);
      if (!reader.AtEnd()) InvalidValue();
    } else {
      InvalidValue();
    }
  }

  static void ReadStrings(TStrings* strings, const TFormValue& v) {
    if (v.Type != vaList) InvalidValue();
    // All items are checked before Clear, so a list with a wrong item leaves the old lines in
    // place.
    for (const TFormValue& item : v.Items)
      if (item.Type != vaString) InvalidValue();
    strings->BeginUpdate();
    try {
      strings->Clear();
      for (const TFormValue& item : v.Items) strings->Add(item.Str);
    } catch (...) {
      strings->EndUpdate();
      throw;
    }
    strings->EndUpdate();
  }

  // Name, Owner.Name...: looked up in Lookup (an inline component) and then in the root; the
  // first part may also be the root's own name.
  TComponent* FindReference(const std::string& reference, TComponent* lookup) const {
    std::vector<std::string> parts = SplitPath(reference);
    auto first = [&](TComponent* base) -> TComponent* {
      if (TComponent* c = base->FindComponent(parts[0])) return c;
      if (SameText(base->Name(), parts[0])) return base;
      if (base == root_)
        for (const std::string& n : text_root_names_)
          if (SameText(n, parts[0])) return base;
      return nullptr;
    };
    TComponent* c = first(lookup);
    if (!c && lookup != root_) c = first(root_);
    // Each further part is looked up among the components of the one before it: in Frame1.Edit1,
    // Edit1 is sought in Frame1. A part that is missing ends the walk with null.
    for (size_t i = 1; c && i < parts.size(); ++i) c = c->FindComponent(parts[i]);
    return c;
  }

  TComponent* root_;
  std::vector<TComponent*> loaded_;
  std::vector<TFixup> fixups_;
  std::vector<std::string> text_root_names_;
};

void LoadTrees(TComponent* root, const std::vector<TFormObject>& trees) {
  TLoadSession session(root);
  try {
    // All trees are read before Finish, so Loaded runs after the most derived description has been
    // applied, not between the ancestors.
    for (const TFormObject& tree : trees) session.ReadRoot(tree);
    session.Finish();
  } catch (...) {
    session.Abandon();
    throw;
  }
}

TComponent* CheckRoot(TComponent* root) {
  if (!root) throw EReadError("No component to read the form description into");
  return root;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TReader

TReader::TReader(const TFormValue& Value, TComponent* Root) : root_(Root) { frames_.push_back({&Value, 1, 0}); }

// Reading works on a stack of frames. The bottom one presents the single value as a list of one,
// and an open list adds a frame on top. vaNull means the frame is used up, which is unambiguous
// since the parser gives each value another type.
TValueType TReader::NextValue() const {
  const TFrame& f = frames_.back();
  return f.Pos < f.Count ? f.Items[f.Pos].Type : vaNull;
}

// The position moves on even if the caller then refuses the type. The reference points into the
// parsed tree, so no value is copied here.
const TFormValue& TReader::Take() {
  TFrame& f = frames_.back();
  if (f.Pos >= f.Count) InvalidValue();
  return f.Items[f.Pos++];
}

bool TReader::ReadBoolean() {
  const TFormValue& v = Take();
  if (v.Type != vaTrue && v.Type != vaFalse) InvalidValue();
  return v.Type == vaTrue;
}

int64_t TReader::ReadInt64() {
  const TFormValue& v = Take();
  if (v.Type != vaInteger) InvalidValue();
  return v.Int;
}

int32_t TReader::ReadInteger() {
  const TFormValue& v = Take();
  if (v.Type != vaInteger) InvalidValue();
  if (v.Int >= INT32_MIN && v.Int <= INT32_MAX) return static_cast<int32_t>(v.Int);
  // A hexadecimal number is a bit pattern: $FFFFFFFF gives -1, while 4294967295 in decimal is
  // refused.
  if (v.Hex && v.Int > 0 && v.Int <= UINT32_MAX) return static_cast<int32_t>(static_cast<uint32_t>(v.Int));
  InvalidValue();
}

long double TReader::ReadFloat() {
  const TFormValue& v = Take();
  if (v.Type == vaFloat) return v.Float;
  if (v.Type == vaInteger) return static_cast<long double>(v.Int);
  InvalidValue();
}

std::string TReader::ReadString() {
  const TFormValue& v = Take();
  if (v.Type != vaString) InvalidValue();
  return v.Str;
}

std::string TReader::ReadIdent() {
  const TFormValue& v = Take();
  // The parser gives True, False and nil their own types, but where a name is wanted they are
  // accepted as written.
  if (v.Type != vaIdent && v.Type != vaTrue && v.Type != vaFalse && v.Type != vaNil) InvalidValue();
  return v.Str;
}

std::vector<std::string> TReader::ReadSet() {
  const TFormValue& v = Take();
  if (v.Type != vaSet) InvalidValue();
  return v.Names;
}

void TReader::ReadListBegin() {
  const TFormValue& v = Take();
  if (v.Type != vaList) InvalidValue();
  // Take has already moved the outer frame past the list, so reading goes on behind it once this
  // frame is popped. v refers to the tree, not to frames_, and stays valid if the vector grows.
  frames_.push_back({v.Items.data(), v.Items.size(), 0});
}

void TReader::ReadListEnd() {
  // The bottom frame cannot be closed, and items left unread are an error instead of being dropped
  // silently.
  if (frames_.size() < 2 || NextValue() != vaNull) InvalidValue();
  frames_.pop_back();
}

// A list or collection is one value of its frame, so it is skipped whole.
void TReader::SkipValue() { Take(); }

// ---------------------------------------------------------------------------------------------
// Loading

void LoadFormFromText(TComponent* Root, std::string_view Text) {
  CheckRoot(Root);
  std::vector<TFormObject> trees;
  trees.push_back(TTextParser(Text).ParseForm());
  LoadTrees(Root, trees);
}

void LoadFormFromStream(TComponent* Root, TStream* Stream) {
  CheckRoot(Root);
  if (!Stream) throw EReadError("No stream to read the form description from");
  // Reads from the current position to the end, not the stream from its start. A position beyond
  // the end counts as nothing left.
  int64_t size = std::max<int64_t>(0, Stream->Size() - Stream->Position());
  // Checked before the buffer is allocated, so an absurd size costs no memory.
  if (size > kMaxTextSize) throw EReadError("The form description is too large");
  std::string bytes(static_cast<size_t>(size), '\0');
  Stream->ReadBuffer(bytes.data(), size);
  LoadFormFromText(Root, DecodeTextBytes(bytes));
}

namespace {

// The bytes of a class's description resource: none when it has none.
std::optional<std::string_view> ResourceText(TClass Class) {
  const TResourceEntry* entry = FindResourceData(Class->Name, RT_RCDATA);
  if (!entry) return std::nullopt;
  // An entry without data gives empty text, which is not the same as no entry: the parser refuses
  // empty text, while a class without a resource is passed over.
  return std::string_view(reinterpret_cast<const char*>(entry->Data), entry->Data ? entry->Size : 0);
}

// The decoded text lasts until the end of this full expression, long enough for the parser's view
// of it; the returned tree has its own strings.
TFormObject ParseDescription(std::string_view Bytes) { return TTextParser(DecodeTextBytes(Bytes)).ParseForm(); }

std::optional<TFormObject> ParseResource(TClass Class) {
  std::optional<std::string_view> bytes = ResourceText(Class);
  if (!bytes) return std::nullopt;
  return ParseDescription(*bytes);
}

// Class and its ancestors below Stop (TComponent when nil), the class first.
std::vector<TClass> ClassChain(TClass Class, TClass Stop) {
  std::vector<TClass> chain;
  for (TClass c = Class; c && c != Stop && c != TComponent::StaticClass(); c = c->Parent) chain.push_back(c);
  return chain;
}

// The outcome for one class. With neither Tree nor Error set after parsing, the class has no
// resource.
struct TParsedResource {
  TClass Class = nullptr;
  std::optional<std::string> Bytes;  // read when prepared
  std::optional<TFormObject> Tree;
  std::exception_ptr Error;
};

struct TPreparedForm {
  TClass Class = nullptr;
  std::future<std::vector<TParsedResource>> Parsed;
  std::jthread Parser;  // joined once its result is taken, or at exit
};

// Lock guards Pending, which the preparing and the loading side may use from different threads.
struct TPreparedForms {
  std::mutex Lock;
  std::vector<TPreparedForm> Pending;
};

TPreparedForms& PreparedForms() {
  static TPreparedForms prepared;
  return prepared;
}

// The descriptions prepared for Class, waited for; empty when none were.
std::vector<TParsedResource> TakePrepared(TClass Class) {
  TPreparedForm pending;
  {
    TPreparedForms& prepared = PreparedForms();
    std::lock_guard<std::mutex> guard(prepared.Lock);
    auto it = std::find_if(prepared.Pending.begin(), prepared.Pending.end(), [&](const auto& p) { return p.Class == Class; });
    if (it == prepared.Pending.end()) return {};
    pending = std::move(*it);
    // Removed as it is taken, so a preparation serves one load; the next load of the class parses
    // its resources again.
    prepared.Pending.erase(it);
  }
  // The wait comes after the lock is released, so a slow parse does not hold up work on other
  // forms. A failed parse does not throw here, because its exception is stored in the entry of its
  // class.
  return pending.Parsed.get();
}

// The property tables of the registered classes that the trees name, in the trees' order.
void ResolveClassesOf(const std::vector<TFormObject>& Trees) {
  // A lambda cannot name itself, so it is handed to itself as Self to walk the nested objects.
  const auto resolve = [](const auto& Self, const TFormObject& O) -> void {
    if (!O.ClassName.empty())
      if (TClass c = GetClass(O.ClassName)) c->Properties();
    for (const TFormObject& child : O.Children) Self(Self, child);
  };
  // Ahead of need only: what fails here fails again, and is reported, where the load meets it.
  try {
    for (const TFormObject& tree : Trees) resolve(resolve, tree);
  } catch (...) {
  }
}

}  // namespace

void PrepareFormResource(TClass FormClass) {
  if (!FormClass) return;
  // The resources are looked up now; their text is decoded and parsed on the thread.
  std::vector<TParsedResource> parsed;
  // The whole chain is prepared, since the ancestor at which a load will stop is not known yet.
  // The load picks the classes it needs.
  for (TClass c : ClassChain(FormClass, nullptr)) {
    TParsedResource& r = parsed.emplace_back();
    r.Class = c;
    if (std::optional<std::string_view> bytes = ResourceText(c)) r.Bytes.emplace(*bytes);
  }
  auto parse = [parsed = std::move(parsed)]() mutable {
    for (TParsedResource& r : parsed) {
      if (!r.Bytes) continue;
      try {
        r.Tree = ParseDescription(*r.Bytes);
      } catch (...) {
        // Kept with its class and thrown again only if a load uses that class, on the loading
        // thread.
        r.Error = std::current_exception();
      }
      r.Bytes.reset();
    }
    // parsed is a capture, not a local variable, so without the move the whole result would be
    // copied.
    return std::move(parsed);
  };
  // A packaged_task cannot be copied, so the thread's function holds it through a shared pointer,
  // which can.
  auto task = std::make_shared<std::packaged_task<std::vector<TParsedResource>()>>(std::move(parse));
  TPreparedForm form;
  form.Class = FormClass;
  form.Parsed = task->get_future();
  form.Parser = StartThreadAside([task] { (*task)(); });
  TPreparedForms& prepared = PreparedForms();
  std::lock_guard<std::mutex> guard(prepared.Lock);
  // A form that is prepared but not loaded stays in this list until the program ends.
  prepared.Pending.push_back(std::move(form));
}

bool LoadFormFromResource(TComponent* Root, TClass RootAncestor) {
  CheckRoot(Root);
  const std::vector<TClass> chain = ClassChain(Root->ClassType(), RootAncestor);
  std::vector<TParsedResource> prepared = TakePrepared(Root->ClassType());
  std::vector<TFormObject> trees;
  // The chain runs from the class upwards, so it is walked backwards: an inherited block needs the
  // component that the ancestor's tree creates.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    auto ready = std::find_if(prepared.begin(), prepared.end(), [&](const TParsedResource& p) { return p.Class == *it; });
    if (ready != prepared.end() && ready->Error) std::rethrow_exception(ready->Error);
    // A prepared entry is used even when it has no tree, since that already means the class has no
    // resource. Classes that were not prepared are parsed here.
    std::optional<TFormObject> tree = ready != prepared.end() ? std::move(ready->Tree) : ParseResource(*it);
    if (tree) trees.push_back(std::move(*tree));
  }
  // No class in the chain has a description, so the root has not been touched. A broken
  // description throws instead.
  if (trees.empty()) return false;
  // A prepared description is a program's first window: its classes' property tables are made on
  // a thread of their own ahead of the load, which meets them in the same order (each is made
  // once, by whichever thread comes first).
  std::jthread resolver;
  // The thread reads trees by reference. resolver is declared after trees and so is destroyed, and
  // joined, before them, even when LoadTrees throws. Both sides only read the trees.
  if (!prepared.empty()) resolver = StartThreadAside([&trees] { ResolveClassesOf(trees); });
  LoadTrees(Root, trees);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

// Collects the text of a root and the components it owns. written_ keeps a component from
// appearing twice, and path_ lists the objects whose properties are being written at the moment.
class TTextWriter {
 public:
  explicit TTextWriter(TComponent* root) : root_(root) {}

  std::string Write() {
    WriteComponent(root_, 0);
    return std::move(out_);
  }

 private:
  void Line(int indent, std::string_view text) {
    out_.append(static_cast<size_t>(indent), ' ');
    out_ += text;
    out_ += '\n';
  }
  // Appends a closing bracket to the line just written.
  void CloseLine(char c) {
    // Drops the line end that Line has just added, so the bracket stands behind the last value and
    // not on a line of its own. It must directly follow a call of Line.
    out_.pop_back();
    out_ += c;
    out_ += '\n';
  }

  void WriteComponent(TComponent* c, int indent) {
    written_.push_back(c);
    std::string head = "object ";
    if (!c->Name().empty()) head += c->Name() + ": ";
    head += c->ClassType()->Name;
    Line(indent, head);
    WriteProperties(c, "", indent + 2);
    // The root's component list is searched at each level, because it is flat and nesting comes
    // from each component's parent. A component owned by something other than the root gets no
    // block.
    for (int i = 0; i < root_->ComponentCount(); ++i) {
      TComponent* child = root_->Components(i);
      TComponent* parent = child->GetParentComponent();
      // A component without a parent, such as a non-visual one, goes directly under the root.
      bool nested = c == root_ ? (!parent || parent == root_) : parent == c;
      if (nested && std::find(written_.begin(), written_.end(), child) == written_.end())
        WriteComponent(child, indent + 2);
    }
    Line(indent, "end");
  }

  void WriteProperties(TObject* obj, const std::string& prefix, int indent) {
    // Entries are removed again when their object is finished, so just a real cycle is cut; an
    // object reachable by two separate properties is written under both.
    if (std::find(path_.begin(), path_.end(), obj) != path_.end()) return;  // a cycle of sub-objects
    path_.push_back(obj);
    for (PPropInfo p : GetPropList(obj)) {
      if (!IsStoredProp(obj, p)) continue;
      std::string name = prefix + p->Name;
      switch (p->Kind()) {
        case tkInteger:
        case tkInt64:
        case tkChar:
        case tkEnumeration:
        case tkSet: {
          // A property without a setter could not be read back, so it is not written; the other
          // kinds have the same check.
          if (!p->SetOrd) break;
          int64_t v = p->GetOrd(obj);
          // Relies on the constructor setting the declared default. A property that declares none
          // is written whatever its value.
          if (p->Default && *p->Default == v) break;
          std::string text = OrdinalText(p, v);
          if (!text.empty()) Line(indent, name + " = " + text);
          break;
        }
        case tkFloat: {
          if (!p->SetFloat) break;
          long double v = p->GetFloat(obj);
          // Zero counts as the default for floats. Infinities and NaN are left out because the
          // parser has no syntax for them.
          if (v != 0 && std::isfinite(v)) Line(indent, name + " = " + FloatText(p, v));
          break;
        }
        case tkString: {
          if (!p->SetStr) break;
          std::string v = p->GetStr(obj);
          if (!v.empty()) Line(indent, name + " = " + StringText(v));
          break;
        }
        case tkMethod: {
          if (!p->SetMethod) break;
          // The name is sought on the root, as ReadValue does when loading, so a handler that
          // belongs elsewhere gives no name and no line.
          std::string handler = MethodName(root_, p->GetMethod(obj));
          if (!handler.empty()) Line(indent, name + " = " + handler);
          break;
        }
        case tkClass:
          if (p->SetObj) WriteObjectValue(p->GetObj(obj), name, indent);
          break;
        default:
          break;
      }
    }
    if (auto* strings = dynamic_cast<TStrings*>(obj); strings && strings->Count() > 0) {
      Line(indent, prefix + "Strings = (");
      // One quoted string per line; the parser separates list values by blanks, so no commas are
      // needed.
      for (int32_t i = 0; i < strings->Count(); ++i) Line(indent + 2, StringText(strings->Strings(i)));
      CloseLine(')');
    }
    for (const TDefinedProp* d : obj->ClassType()->DefinedProperties()) {
      if (d->WriteInteger) {
        Line(indent, prefix + d->Name + " = " + std::to_string(d->WriteInteger(obj)));
        continue;
      }
      // Without a HasData function the data is written each time.
      if (!d->WriteBinary || (d->HasData && !d->HasData(obj))) continue;
      TMemoryStream data;
      d->WriteBinary(obj, &data);
      WriteBinary(prefix + d->Name, data, indent);
    }
    path_.pop_back();
  }

  void WriteObjectValue(TObject* v, const std::string& name, int indent) {
    if (!v) return;
    auto* component = dynamic_cast<TComponent*>(v);
    // A component that stands on its own is written as a reference by name. A sub-component
    // belongs to its holder, so its properties are written in place like those of any other
    // object.
    if (component && !component->ComponentStyle().Contains(csSubComponent)) {
      std::string reference = ReferenceName(component);
      if (!reference.empty()) Line(indent, name + " = " + reference);
    } else if (auto* collection = dynamic_cast<TCollection*>(v)) {
      if (collection->Count() == 0) return;
      Line(indent, name + " = <");
      for (int32_t i = 0; i < collection->Count(); ++i) {
        Line(indent + 2, "item");
        // An item has a block of its own, so its property names start without a prefix.
        WriteProperties(collection->Items(i), "", indent + 4);
        Line(indent + 2, "end");
      }
      CloseLine('>');
    } else {
      // The name becomes a prefix: for a property called Font the lines read Font.Name and so on,
      // the dotted form that ReadProp walks.
      WriteProperties(v, name + ".", indent);
    }
  }

  void WriteBinary(const std::string& name, TMemoryStream& data, int indent) {
    static const char kHex[] = "0123456789ABCDEF";
    const auto* bytes = static_cast<const uint8_t*>(data.Memory());
    size_t size = static_cast<size_t>(data.Size());
    Line(indent, name + " = {");
    // 32 bytes to a line, so 70 bytes give lines of 32, 32 and 6. The high digit of each byte
    // comes first, as ParseBinary expects.
    for (size_t at = 0; at < size; at += 32) {
      std::string line;
      for (size_t i = at; i < std::min(size, at + 32); ++i) {
        line += kHex[bytes[i] >> 4];
        line += kHex[bytes[i] & 15];
      }
      Line(indent + 2, line);
    }
    CloseLine('}');
  }

  // Gives what FindReference can resolve: a plain name for a component of the root, or owner and
  // name, as in Frame1.Edit1, for one inside an inline component. An empty result, for want of a
  // name, means the property is not written.
  std::string ReferenceName(TComponent* c) const {
    if (c == root_) return root_->Name();
    if (c->Name().empty()) return {};
    if (c->Owner() == root_ || !c->Owner()) return c->Name();
    if (c->Owner()->Name().empty()) return {};
    return c->Owner()->Name() + "." + c->Name();
  }

  static std::string OrdinalText(PPropInfo p, int64_t v) {
    switch (p->Kind()) {
      case tkEnumeration:
        return GetEnumName(p->PropType, v);
      case tkSet: {
        std::string s = "[";
        PTypeInfo e = p->PropType->CompType;
        // Bit i stands for the element with ordinal i, the same layout ReadValue builds: a value
        // of 5 lists the elements 0 and 2. The limit of 64 keeps the shift defined.
        for (int64_t i = e->MinValue; i <= e->MaxValue && i < 64; ++i) {
          if (!((static_cast<uint64_t>(v) >> i) & 1u)) continue;
          if (s.size() > 1) s += ", ";
          s += GetEnumName(e, i);
        }
        return s + "]";
      }
      case tkChar:
        return StringText(Utf16ToUtf8(std::u16string(1, static_cast<char16_t>(v))));
      default: {
        std::string ident;
        // A registered name for the number is preferred; without one, the number is written in
        // digits.
        if (TIntToIdent toIdent = FindIntToIdent(p->PropType); toIdent && toIdent(v, ident)) return ident;
        return IntToStr(v);
      }
    }
  }

  // The shortest text that reads back to the same value of the property's own type.
  static std::string FloatText(PPropInfo p, long double v) {
    // Narrowed to the property's own type first. A Single of 0.1 widened to long double is
    // slightly more than 0.1 and would be written with many extra digits; as a float its shortest
    // form is 0.1.
    char buf[64];
    std::to_chars_result r;
    const std::string& type = p->PropType->Name;
    if (type == "Single") r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(v));
    else if (type == "Double" || type == "TDateTime") r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v));
    else r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    for (char& c : s)
      if (c == 'e') c = 'E';
    return s;
  }

  // 'text' with quotes doubled; control characters as #codes outside the quotes.
  static std::string StringText(std::string_view s) {
    // The parser requires at least one part, so empty text needs a pair of quotes.
    if (s.empty()) return "''";
    std::string out;
    bool quoted = false;
    for (char c : s) {
      auto u = static_cast<unsigned char>(c);
      // The quotes are closed before a code and opened again after it: a, a line feed and b become
      // 'a'#10'b'. Bytes above 127 are copied as they are, which keeps UTF-8 sequences whole.
      if (u < 32) {
        if (quoted) out += '\'';
        quoted = false;
        out += '#' + IntToStr(u);
        continue;
      }
      if (!quoted) out += '\'';
      quoted = true;
      out += c;
      if (c == '\'') out += '\'';
    }
    if (quoted) out += '\'';
    return out;
  }

  TComponent* root_;
  std::string out_;
  std::vector<TComponent*> written_;
  std::vector<TObject*> path_;
};

}  // namespace

std::string WriteComponentToText(TComponent* Root) {
  if (!Root) throw EWriteError("No component to write");
  return TTextWriter(Root).Write();
}
