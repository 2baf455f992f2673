/*
 * Keeps a tree of named objects in which an owner deletes what it owns, passes word of arrivals
 * and departures through that tree, and maps class names to classes. Insertion checks the name,
 * detaches the object from its old owner, links it in and then sends opInsert; removal sends
 * opRemove while the link still exists and unlinks afterwards. Objects with different owners
 * instead hold each other in free-notification lists, which the destructor empties before it
 * deletes owned components. The class registry at the end is a separate map guarded by one mutex;
 * the tree itself takes no lock.
 */
#include "platform/rtl/Classes_components.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

PX_CLASS_INFO(TComponent, TPersistent, [](TPropertyBuilder<TComponent>& b) {
  b.Str("Name", &TComponent::Name, &TComponent::SetName).Stored(false);
  b.Int("Tag", &TComponent::Tag, &TComponent::SetTag).Default(0);
})

namespace {

// Checks ASCII ranges directly, so the result does not depend on the locale. Edit1 passes, 1Edit
// fails on its first character, and a single letter passes because all_of over an empty rest is
// true.
bool IsValidIdent(std::string_view s) {
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (s.empty() || !alpha(s[0])) return false;
  return std::all_of(s.begin() + 1, s.end(), [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}

}  // namespace

TComponent::TComponent(TComponent* AOwner) {
  // The name is still empty at this point, so InsertComponent has no duplicate to refuse.
  if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  // The order matters: this component and the owned ones are marked first, then linked components
  // hear of the destruction while the owned ones still exist, then those are deleted. When the
  // owner's DestroyComponents deletes this object, owner_ is already null and the last step is
  // skipped.
  Destroying();
  RemoveFreeNotifications();
  DestroyComponents();
  if (owner_) owner_->RemoveComponent(this);
}

TComponent* TComponent::Components(int Index) const {
  if (Index < 0 || Index >= ComponentCount()) throw EListError(Format("List index out of bounds (%d)", Index));
  return components_[static_cast<size_t>(Index)];
}

int TComponent::ComponentIndex() const {
  if (!owner_) return -1;
  const auto& list = owner_->components_;
  return static_cast<int>(std::find(list.begin(), list.end(), this) - list.begin());
}

void TComponent::SetComponentIndex(int Value) {
  if (!owner_) return;
  auto& list = owner_->components_;
  int current = ComponentIndex();
  // Value is the final position, counted after the removal. In a list of four, 9 is clamped to 3;
  // once the item is erased three remain, and inserting at 3 appends it.
  Value = std::clamp(Value, 0, static_cast<int>(list.size()) - 1);
  if (Value == current) return;
  list.erase(list.begin() + current);
  list.insert(list.begin() + Value, this);
}

TComponent* TComponent::FindComponent(std::string_view AName) const {
  if (AName.empty()) return nullptr;
  // Must precede the loop: an override may add to components_, which could invalidate the
  // iterators of a loop already running.
  ComponentsNeeded(AName);
  for (TComponent* c : components_)
    if (SameText(c->name_, AName)) return c;
  return nullptr;
}

void TComponent::SetName(const std::string& NewName) {
  if (name_ == NewName) return;
  if (!NewName.empty() && !IsValidIdent(NewName))
    throw EComponentError(Format("'%s' is not a valid component name", NewName));
  // The owner does the check because it can see the siblings. name_ is assigned after this
  // returns, so a refusal leaves the old name in place.
  if (owner_) owner_->ValidateRename(this, name_, NewName);
  else ValidateRename(nullptr, name_, NewName);
  name_ = NewName;
}

void TComponent::ValidateRename(TComponent* AComponent, const std::string& CurName, const std::string& NewName) {
  // A change of letter case alone, such as edit1 to Edit1, skips the search. An empty NewName
  // passes as well, since FindComponent returns nullptr for it.
  if (AComponent && !SameText(CurName, NewName) && AComponent->owner_ == this) {
    TComponent* other = FindComponent(NewName);
    if (other && other != AComponent)
      throw EComponentError(Format("A component named %s already exists", NewName));
  }
}

void TComponent::Insert(TComponent* AComponent) {
  components_.push_back(AComponent);
  AComponent->owner_ = this;
}

void TComponent::Remove(TComponent* AComponent) {
  auto it = std::find(components_.begin(), components_.end(), AComponent);
  if (it != components_.end()) components_.erase(it);
  AComponent->owner_ = nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->owner_ == this) return;
  // Validate before taking the component from its previous owner, so that a refused insert
  // leaves it owned (and freed) as before.
  if (!AComponent->name_.empty() && FindComponent(AComponent->name_))
    throw EComponentError(Format("A component named %s already exists", AComponent->name_));
  if (AComponent->owner_) AComponent->owner_->RemoveComponent(AComponent);
  Insert(AComponent);
  // Done before the notification, so that receivers of opInsert already see the designing flag.
  if (state_.Contains(csDesigning)) AComponent->SetDesigning(true);
  Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->owner_ != this) return;
  // Sent while AComponent is still in the list, so the default Notification reaches it along with
  // its siblings.
  Notification(AComponent, opRemove);
  Remove(AComponent);
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    TComponent* instance = components_.back();
    // RemoveComponent sends opRemove to this component and its owned ones before unlinking; Remove
    // just unlinks. Either way owner_ is null before the delete, so ~TComponent does not call back
    // into this list.
    if (instance->state_.Contains(csFreeNotification) ||
        (state_.Contains(csDesigning) && state_.Contains(csInline)))
      RemoveComponent(instance);
    else
      Remove(instance);
    delete instance;  // owned: the component ownership rule
  }
}

void TComponent::Destroying() {
  // Ends the walk when the flag is already set, as when an owner marked this component earlier and
  // its own destructor calls here again.
  if (state_.Contains(csDestroying)) return;
  state_.Include(csDestroying);
  for (TComponent* c : components_) c->Destroying();
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent) RemoveFreeNotification(AComponent);
  // Last first; a handler may remove components from the list meanwhile.
  for (size_t i = components_.size(); i-- > 0;) {
    components_[i]->Notification(AComponent, Operation);
    // With five components and i at 4, a handler that removes three leaves a size of 2; i is then
    // set to 2 and the next one visited is index 1.
    if (i > components_.size()) i = components_.size();
  }
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  // Components with the same owner need no link, since the owner's opRemove reaches siblings; the
  // flag set below makes DestroyComponents send it.
  if (!owner_ || AComponent->owner_ != owner_) {
    if (std::find(free_notifies_.begin(), free_notifies_.end(), AComponent) == free_notifies_.end()) {
      free_notifies_.push_back(AComponent);
      // Sets up the other direction. That call comes back here once, finds the entry just pushed
      // and stops, which is why push_back must come first.
      AComponent->FreeNotification(this);
    }
  }
  state_.Include(csFreeNotification);
}

void TComponent::RemoveNotification(TComponent* AComponent) {
  auto it = std::find(free_notifies_.begin(), free_notifies_.end(), AComponent);
  if (it == free_notifies_.end()) return;
  free_notifies_.erase(it);
  if (free_notifies_.empty()) state_.Exclude(csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (!AComponent) return;
  RemoveNotification(AComponent);
  AComponent->RemoveNotification(this);
}

void TComponent::RemoveFreeNotifications() {
  // Each link is undone here before the other side is told, so that an override of
  // Notification that does not call the inherited one cannot keep this loop going.
  while (!free_notifies_.empty()) {
    TComponent* other = free_notifies_.back();
    free_notifies_.pop_back();
    other->RemoveNotification(this);
    other->Notification(this, opRemove);
  }
  state_.Exclude(csFreeNotification);
}

void TComponent::SetComponentState(TComponentStateItem Item, bool On) {
  // Destroying and DestroyComponents decide by these two flags, so setting them from outside could
  // suppress the marking of owned components or an opRemove.
  if (Item == csDestroying || Item == csFreeNotification)
    throw EInvalidOperation("csDestroying and csFreeNotification are kept by the component");
  if (On) state_.Include(Item);
  else state_.Exclude(Item);
}

void TComponent::SetDesigning(bool Value, bool SetChildren) {
  if (Value) state_.Include(csDesigning);
  else state_.Exclude(csDesigning);
  if (SetChildren)
    for (TComponent* c : components_) c->SetDesigning(Value, true);
}

void TComponent::Loaded() { state_.Exclude(csLoading); }
void TComponent::Updating() { state_.Include(csUpdating); }
void TComponent::Updated() { state_.Exclude(csUpdating); }

void TComponent::SetSubComponent(bool IsSubComponent) {
  if (IsSubComponent) style_.Include(csSubComponent);
  else style_.Exclude(csSubComponent);
}

// ---------------------------------------------------------------------------------------------
// Creation by class reference.

TComponent* TClassInfo::Create(TComponent* Owner) const {
  if (!factory_) throw EComponentError(Format("Cannot create an instance of %s", Name));
  // The result is a raw pointer, so an owner must be there to free it; CreateUnowned covers the
  // other case with a unique_ptr.
  if (!Owner) throw EComponentError(Format("Creating a %s by class reference needs an owner", Name));
  return factory_(Owner);
}

std::unique_ptr<TComponent> TClassInfo::CreateUnowned() const {
  if (!factory_) throw EComponentError(Format("Cannot create an instance of %s", Name));
  return std::unique_ptr<TComponent>(factory_(nullptr));
}

// ---------------------------------------------------------------------------------------------
// Class registry.

namespace {

struct TClassRegistry {
  std::mutex lock;
  std::unordered_map<std::string, TClass> classes;  // lower-case name -> class
};

TClassRegistry& Registry() {
  // Built on the first call, so a registration made during static initialisation of another source
  // file finds a working map.
  static TClassRegistry registry;
  return registry;
}

}  // namespace

void RegisterClass(TClass AClass) {
  if (!AClass) return;
  auto& r = Registry();
  std::lock_guard guard(r.lock);
  // try_emplace leaves an existing entry untouched, so a clash raises without replacing the class
  // registered first. Keys are lower-cased, so TFoo and tfoo clash.
  auto [it, added] = r.classes.try_emplace(LowerCase(AClass->Name), AClass);
  if (!added && it->second != AClass)
    throw EFilerError(Format("A class named %s already exists", AClass->Name));
}

void UnRegisterClass(TClass AClass) {
  if (!AClass) return;
  auto& r = Registry();
  std::lock_guard guard(r.lock);
  auto it = r.classes.find(LowerCase(AClass->Name));
  // A different class registered under the same name stays in place.
  if (it != r.classes.end() && it->second == AClass) r.classes.erase(it);
}

TClass GetClass(std::string_view ClassName) {
  auto& r = Registry();
  std::lock_guard guard(r.lock);
  auto it = r.classes.find(LowerCase(ClassName));
  return it == r.classes.end() ? nullptr : it->second;
}

TClass FindClass(std::string_view ClassName) {
  TClass c = GetClass(ClassName);
  if (!c) throw EClassNotFound(Format("Class %s not found", ClassName));
  return c;
}
