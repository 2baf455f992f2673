/*
 * Exercises the object and component base: class references, assignment, ownership, notifications,
 * names, states and the class registry. Logging components write into a vector shared within a
 * test, so the order of destructors and notifications across several objects can be compared as
 * one list of strings. That vector is declared before the components pointing to it, because their
 * destructors still write to it. Children are made with plain new and belong to the owner passed
 * in, which deletes them. The other small classes isolate one behaviour each, such as an override
 * that skips its base or a part made on first need.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Classes_components.h"
#include "platform/rtl/TypInfo.h"

namespace {

// A component that writes what happens to it into a shared log, by name.
class TLogged : public TComponent {
  PX_CLASS(TLogged)
 public:
  explicit TLogged(TComponent* AOwner, std::vector<std::string>* Log = nullptr, const char* Id = "")
      : TComponent(AOwner), log_(Log) {
    // The base constructor has already inserted the component into its owner by now, so the owner
    // logs the insertion with an empty name, as "owner +".
    SetName(Id);
  }
  ~TLogged() override {
    // The log is null for components made without one, such as those the class registry creates.
    // This body runs before the base destructor, so name, owner and state can still be read: "
    // owned" means the component was still in its owner's list when its deletion began.
    if (!log_) return;
    log_->push_back("~" + Name() + (Owner() ? " owned" : " free") +
                    (ComponentState().Contains(csDestroying) ? " destroying" : ""));
  }
  void Notification(TComponent* AComponent, TOperation Operation) override {
    if (log_ && AComponent) log_->push_back(Name() + (Operation == opInsert ? " +" : " -") + AComponent->Name());
    TComponent::Notification(AComponent, Operation);
  }

 private:
  std::vector<std::string>* log_;
};

// Forgets the inherited Notification: removal must still terminate.
class TRude : public TComponent {
 public:
  using TComponent::TComponent;
  void Notification(TComponent*, TOperation) override { ++calls; }
  int calls = 0;
};

class TAbstractPart : public TComponent {
  PX_CLASS(TAbstractPart)
 public:
  using TComponent::TComponent;
  // The pure virtual method makes the class abstract, so its class reference exists but cannot
  // create an instance.
  virtual void Run() = 0;
};

// Has neither Assign nor AssignTo of its own, so it serves as a target that sources do not know.
class TPlain : public TPersistent {
  PX_CLASS(TPlain)
};

// Assigns from TSource through AssignTo, as sources that know their targets do.
class TSink : public TPersistent {
  PX_CLASS(TSink)
 public:
  int value = 0;
};
class TSource : public TPersistent {
  PX_CLASS(TSource)
 public:
  int value = 7;

 protected:
  void AssignTo(TPersistent* Dest) override {
    // Only a TSink is served; for other targets the inherited AssignTo raises the conversion
    // error.
    if (auto* sink = dynamic_cast<TSink*>(Dest)) sink->value = value;
    else TPersistent::AssignTo(Dest);
  }
};

// A component that makes its part "Late" on the first search or listing that may need it.
class TLatePart : public TComponent {
 public:
  using TComponent::TComponent;
  std::vector<std::string> Asked;

 protected:
  // An empty Name means a count or listing, which needs all parts; a name other than the part's
  // own makes nothing. The hook is const because searches are, hence the cast before the object is
  // changed.
  void ComponentsNeeded(std::string_view Name) const override {
    auto* self = const_cast<TLatePart*>(this);
    self->Asked.emplace_back(Name);
    if (making_ || late_ || (!Name.empty() && Name != "Late" && Name != "late")) return;
    // While the part is being constructed late_ is still null. The flag stops a search or count
    // made during insertion or naming from coming back here and making a second part.
    self->making_ = true;
    self->late_ = new TLogged(self, nullptr, "Late");  // owned
    self->making_ = false;
  }

 private:
  bool making_ = false;
  TComponent* late_ = nullptr;
};

}  // namespace

// The second argument is the parent class, which ClassType()->Parent reports and InheritsFrom
// depends on.
PX_CLASS_INFO(TLogged, TComponent)
PX_CLASS_INFO(TAbstractPart, TComponent)
PX_CLASS_INFO(TPlain, TPersistent)
PX_CLASS_INFO(TSink, TPersistent)
PX_CLASS_INFO(TSource, TPersistent)

TEST(Object, ClassNamesAndClassReferences) {
  TLogged c(nullptr);
  EXPECT_EQ(c.ClassName(), "TLogged");
  EXPECT_EQ(c.ClassType(), TLogged::StaticClass());
  EXPECT_STREQ(c.ClassType()->Name, "TLogged");
  EXPECT_EQ(c.ClassType()->Parent, TComponent::StaticClass());
  EXPECT_TRUE(c.InheritsFrom(TPersistent::StaticClass()));
  EXPECT_TRUE(c.InheritsFrom(TObject::StaticClass()));
  EXPECT_FALSE(c.InheritsFrom(TPlain::StaticClass()));
  TPlain p;
  EXPECT_FALSE(p.InheritsFrom(TComponent::StaticClass()));
}

TEST(Persistent, AssignGoesThroughAssignToOrIsRefused) {
  TSource source;
  TSink sink;
  // TSink does not override Assign, so the inherited one hands the work to the source's AssignTo.
  sink.Assign(&source);
  EXPECT_EQ(sink.value, 7);

  TPlain plain;
  // The message names the source first and then the target, with a null source written as nil. The
  // first case fails in TSource's fallback branch, the second because TSink has no AssignTo.
  struct Case {
    TPersistent* dest;
    TPersistent* src;
    const char* message;
  } cases[] = {
      {&plain, &source, "Cannot assign a TSource to a TPlain"},
      {&source, &sink, "Cannot assign a TSink to a TSource"},
      {&sink, nullptr, "Cannot assign a nil to a TSink"},
  };
  for (const Case& c : cases) {
    try {
      c.dest->Assign(c.src);
      ADD_FAILURE() << "no exception for: " << c.message;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(Component, OwnerFreesItsComponentsLastFirstAfterTellingFreeNotified) {
  std::vector<std::string> log;
  auto outsider = std::make_unique<TLogged>(nullptr, &log, "outsider");
  {
    auto owner = std::make_unique<TLogged>(nullptr, &log, "owner");
    new TLogged(owner.get(), &log, "a");
    auto* b = new TLogged(owner.get(), &log, "b");
    EXPECT_EQ(owner->ComponentCount(), 2);
    EXPECT_EQ(b->Owner(), owner.get());
    owner->FreeNotification(outsider.get());
    // Drops the entries written by the insertions, so that only the destruction is compared.
    log.clear();
    owner.reset();
  }
  // The free-notified outsider learns first; then the children go last first, each taken out
  // of the list before it is deleted (no owner in its destructor) and marked csDestroying.
  EXPECT_EQ(log, (std::vector<std::string>{"~owner free", "outsider -owner", "~b free destroying",
                                           "~a free destroying"}));
  // The dying owner also removed its link from the outsider, which had no other, so the state flag
  // is gone.
  EXPECT_FALSE(outsider->ComponentState().Contains(csFreeNotification));
}

TEST(Component, ChildDestroyedAloneLeavesItsOwnerAndNotifiesSiblings) {
  std::vector<std::string> log;
  auto owner = std::make_unique<TLogged>(nullptr, &log, "owner");
  auto* a = new TLogged(owner.get(), &log, "a");
  // Inserting a logs one entry, from the owner; inserting b logs two, from the owner and from a.
  auto* b = new TLogged(owner.get(), &log, "b");
  // opInsert reaches the owner and its complete components; the newcomer is not named yet.
  EXPECT_EQ(log, (std::vector<std::string>{"owner +", "owner +", "a +"}));
  log.clear();
  // Here the component is still in its owner's list when its destructor logs, so it reads "owned"
  // and not destroying, unlike a child freed by its owner. The base destructor then tells the
  // owner and the sibling.
  delete a;  // the only other way to free an owned component
  EXPECT_EQ(owner->ComponentCount(), 1);
  EXPECT_EQ(owner->Components(0), b);
  EXPECT_EQ(log, (std::vector<std::string>{"~a owned", "owner -a", "b -a"}));
}

TEST(Component, NamesAreValidatedAndUniqueAmongTheOwnersComponents) {
  auto owner = std::make_unique<TComponent>(nullptr);
  auto* a = new TComponent(owner.get());
  auto* b = new TComponent(owner.get());
  a->SetName("Button1");
  // A valid name has letters, digits and underscores and does not start with a digit. Duplicates
  // are found without regard to case, and the message repeats the name as it was passed.
  struct Case {
    const char* name;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"Button2", nullptr},
      {"_x9", nullptr},
      {"", nullptr},
      {"9lives", "'9lives' is not a valid component name"},
      {"has space", "'has space' is not a valid component name"},
      {"Dot.ted", "'Dot.ted' is not a valid component name"},
      {"Button1", "A component named Button1 already exists"},
      {"BUTTON1", "A component named BUTTON1 already exists"},
  };
  for (const Case& c : cases) {
    // A known valid name before each case lets the handler prove that a refused name leaves the
    // old one in place.
    b->SetName("Start");
    try {
      b->SetName(c.name);
      EXPECT_EQ(c.error, nullptr) << c.name;
      EXPECT_EQ(b->Name(), c.name);
    } catch (const EComponentError& e) {
      ASSERT_NE(c.error, nullptr) << c.name;
      EXPECT_EQ(e.Message(), c.error);
      EXPECT_EQ(b->Name(), "Start");
    }
  }
  a->SetName("BUTTON1");  // its own name in another case
  EXPECT_EQ(a->Name(), "BUTTON1");
  b->SetName("");
  a->SetName("");  // empty names may repeat
  // Both components have empty names now, yet a search for the empty name finds neither.
  EXPECT_EQ(owner->FindComponent(""), nullptr);
}

TEST(Component, FindComponentIgnoresCaseAndIndexesAreChecked) {
  auto owner = std::make_unique<TComponent>(nullptr);
  auto* a = new TComponent(owner.get());
  auto* b = new TComponent(owner.get());
  auto* c = new TComponent(owner.get());
  a->SetName("OpenDialog");
  b->SetName("SaveDialog");
  EXPECT_EQ(owner->FindComponent("savedialog"), b);
  EXPECT_EQ(owner->FindComponent("OPENDIALOG"), a);
  EXPECT_EQ(owner->FindComponent("Missing"), nullptr);
  EXPECT_EQ(c->ComponentIndex(), 2);
  // An index out of range is clamped when moving: -5 becomes 0 and gives the order c, a, b; later
  // 99 becomes 2 and gives c, b, a.
  c->SetComponentIndex(-5);
  EXPECT_EQ(owner->Components(0), c);
  EXPECT_EQ(a->ComponentIndex(), 1);
  a->SetComponentIndex(99);
  EXPECT_EQ(owner->Components(2), a);
  // Without an owner there is no list to have a place in, hence -1.
  EXPECT_EQ(owner->ComponentIndex(), -1);
  try {
    // Reading is not clamped as moving is: the first index past the end raises an error.
    owner->Components(3);
    ADD_FAILURE();
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (3)");
  }
  EXPECT_THROW(owner->Components(-1), EListError);
}

TEST(Component, InsertComponentMovesOwnershipUnlessTheNameIsTaken) {
  auto first = std::make_unique<TComponent>(nullptr);
  auto second = std::make_unique<TComponent>(nullptr);
  auto* x = new TComponent(first.get());
  x->SetName("Shared");
  // Inserting into a new owner also takes the component out of the old one's list, so it never has
  // two owners that would both delete it.
  second->InsertComponent(x);
  EXPECT_EQ(x->Owner(), second.get());
  EXPECT_EQ(first->ComponentCount(), 0);
  EXPECT_EQ(second->ComponentCount(), 1);

  auto* y = new TComponent(first.get());
  // Differs from "Shared" only in case, which already counts as taken.
  y->SetName("shared");
  EXPECT_THROW(second->InsertComponent(y), EComponentError);
  // Refused before anything changed: still owned (and freed) by the first owner.
  EXPECT_EQ(y->Owner(), first.get());
  EXPECT_EQ(first->ComponentCount(), 1);

  second->RemoveComponent(x);
  EXPECT_EQ(x->Owner(), nullptr);
  std::unique_ptr<TComponent> adopted(x);  // the caller owns a removed component
  first->RemoveComponent(x);                // not its owner: nothing happens
  EXPECT_EQ(first->ComponentCount(), 1);
}

TEST(Component, FreeNotificationWorksBothWaysAndCanBeWithdrawn) {
  std::vector<std::string> log;
  auto a = std::make_unique<TLogged>(nullptr, &log, "a");
  auto b = std::make_unique<TLogged>(nullptr, &log, "b");
  auto c = std::make_unique<TLogged>(nullptr, &log, "c");
  a->FreeNotification(b.get());
  a->FreeNotification(c.get());
  EXPECT_TRUE(a->ComponentState().Contains(csFreeNotification));
  EXPECT_TRUE(b->ComponentState().Contains(csFreeNotification));
  // Withdrawing works from either end: c's only link was to a, so c loses the flag, while a stays
  // linked to b.
  a->RemoveFreeNotification(c.get());
  EXPECT_FALSE(c->ComponentState().Contains(csFreeNotification));

  b.reset();  // a hears of b's end (both directions were registered)
  EXPECT_EQ(log, (std::vector<std::string>{"~b free", "a -b"}));
  EXPECT_FALSE(a->ComponentState().Contains(csFreeNotification));
  log.clear();
  a.reset();
  EXPECT_EQ(log, (std::vector<std::string>{"~a free"}));  // c was withdrawn
}

TEST(Component, FreeNotificationEndsEvenWhenTheOverrideSkipsTheBase) {
  auto rude = std::make_unique<TRude>(nullptr);
  auto other = std::make_unique<TComponent>(nullptr);
  // The override in TRude never calls the base, so the link has to be removed by the dying
  // component itself; the single call shows that it is told just once.
  rude->FreeNotification(other.get());
  other.reset();
  EXPECT_EQ(rude->calls, 1);
  EXPECT_FALSE(rude->ComponentState().Contains(csFreeNotification));
}

TEST(Component, StatesAndStyles) {
  auto owner = std::make_unique<TComponent>(nullptr);
  auto* child = new TComponent(owner.get());
  EXPECT_TRUE(owner->ComponentState().Empty());
  EXPECT_EQ(owner->ComponentStyle(), TComponentStyle{csInheritable});

  owner->SetComponentState(csLoading, true);
  owner->SetComponentState(csReading, true);
  // Loaded clears csLoading only, and csReading stays until it is reset separately.
  owner->Loaded();
  EXPECT_EQ(owner->ComponentState(), TComponentState{csReading});
  // csDestroying cannot be set from outside this way; it comes from Destroying.
  EXPECT_THROW(owner->SetComponentState(csDestroying, true), EInvalidOperation);

  // The designing state spreads to the components already owned, and below also to one inserted
  // later.
  owner->SetDesigning(true);
  EXPECT_TRUE(child->ComponentState().Contains(csDesigning));
  auto* late = new TComponent(owner.get());  // inserted into a designing owner
  EXPECT_TRUE(late->ComponentState().Contains(csDesigning));

  child->SetSubComponent(true);
  EXPECT_TRUE(child->ComponentStyle().Contains(csSubComponent));
  child->SetSubComponent(false);
  EXPECT_FALSE(child->ComponentStyle().Contains(csSubComponent));

  // Destroying only marks the owner's components, so child can still be read on the next line.
  // DestroyComponents deletes them, after which child and late must not be used.
  owner->Destroying();
  EXPECT_TRUE(child->ComponentState().Contains(csDestroying));
  owner->DestroyComponents();
  EXPECT_EQ(owner->ComponentCount(), 0);
}

TEST(ClassRegistry, FindsClassesByNameAndCreatesThemWithAnOwner) {
  // The registry outlives the test, so the class is unregistered at the end.
  RegisterClass(TLogged::StaticClass());
  RegisterClass(TLogged::StaticClass());  // again: nothing happens
  EXPECT_EQ(FindClass("tlogged"), TLogged::StaticClass());
  // GetClass answers null for an unknown name, where FindClass raises an error.
  EXPECT_EQ(GetClass("TNowhere"), nullptr);
  try {
    FindClass("TNowhere");
    ADD_FAILURE();
  } catch (const EClassNotFound& e) {
    EXPECT_EQ(e.Message(), "Class TNowhere not found");
  }

  auto owner = std::make_unique<TComponent>(nullptr);
  TComponent* made = FindClass("TLogged")->Create(owner.get());
  EXPECT_EQ(made->ClassName(), "TLogged");
  EXPECT_EQ(made->Owner(), owner.get());
  // Name is a published property, so setting it by its property name takes effect in the owner's
  // search as SetName would.
  SetStrProp(made, "Name", "Made");
  EXPECT_EQ(owner->FindComponent("made"), made);

  // With no owner to delete it, the new component is returned in a unique_ptr that frees it.
  std::unique_ptr<TComponent> free = TComponent::StaticClass()->CreateUnowned();
  EXPECT_EQ(free->Owner(), nullptr);

  // Neither can be created, for different reasons: TAbstractPart is abstract, and TPlain is not a
  // component.
  EXPECT_FALSE(TAbstractPart::StaticClass()->CanCreate());
  EXPECT_FALSE(TPlain::StaticClass()->CanCreate());
  EXPECT_THROW(TAbstractPart::StaticClass()->Create(owner.get()), EComponentError);
  // Create returns a plain pointer and relies on an owner to free the component, so a null owner
  // is refused.
  EXPECT_THROW(TLogged::StaticClass()->Create(nullptr), EComponentError);
  UnRegisterClass(TLogged::StaticClass());
  EXPECT_EQ(GetClass("TLogged"), nullptr);
}

TEST(Component, APartMadeOnFirstNeedIsThereForEverySearchAndListing) {
  // Each entry is one way of asking that must bring the part into being; the count of 2 is "Early"
  // plus the part made by the question itself.
  const struct {
    const char* What;
    std::function<void(TComponent&)> Need;
  } needs[] = {
      {"search by its name", [](TComponent& c) { EXPECT_NE(c.FindComponent("Late"), nullptr); }},
      {"search by its name in other case", [](TComponent& c) { EXPECT_NE(c.FindComponent("late"), nullptr); }},
      {"count", [](TComponent& c) { EXPECT_EQ(c.ComponentCount(), 2); }},
      {"listing", [](TComponent& c) { EXPECT_EQ(c.Components(1)->Name(), "Late"); }},
  };
  for (const auto& n : needs) {
    SCOPED_TRACE(n.What);
    // A fresh component for each case, since the part is made only once and a later case would
    // find it already there.
    TLatePart part(nullptr);
    new TLogged(&part, nullptr, "Early");  // owned
    // Inserting and naming "Early" may have asked for names already; only the searches below are
    // to be compared.
    part.Asked.clear();
    // Another name is searched without making the part; a search for nothing asks nothing.
    EXPECT_NE(part.FindComponent("Early"), nullptr);
    EXPECT_EQ(part.FindComponent(""), nullptr);
    EXPECT_EQ(part.Asked, (std::vector<std::string>{"Early"}));
    n.Need(part);
    EXPECT_EQ(part.FindComponent("Late")->Owner(), &part);
    EXPECT_EQ(part.Components(1), part.FindComponent("Late"));
  }
}
