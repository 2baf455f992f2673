// The registry of plug-in object classes: (name, class) entries in registration order.
#include <vector>

#include "vector/pxvect.h"

namespace {

struct TPXVClassEntry {
  std::string Name;
  std::type_index Type;
  TPXVExtendedObjectFactory Factory;
};

// The function-local static is built on the first call, so a registration made while other globals
// are still being initialised finds a working list.
std::vector<TPXVClassEntry>& Registry() {
  static std::vector<TPXVClassEntry> entries;
  return entries;
}

}  // namespace

// A repeated name or type is appended, not refused; the lookups stop at the first match, so the
// earliest registration wins.
void RegisterExtendedObjectClass(const std::string& Name, std::type_index Type, TPXVExtendedObjectFactory Factory) {
  Registry().push_back(TPXVClassEntry{Name, Type, std::move(Factory)});
}

// Null stands both for an unknown name and for an entry registered with an empty factory.
std::unique_ptr<TPXVExtendedObject> CreateExtendedObject(const std::string& ClassName) {
  for (const TPXVClassEntry& e : Registry())
    if (e.Name == ClassName) return e.Factory ? e.Factory() : nullptr;
  return nullptr;
}

std::string GetExtendedObjectClassName(std::type_index Type) {
  for (const TPXVClassEntry& e : Registry())
    if (e.Type == Type) return e.Name;
  return {};
}

std::string GetExtendedObjectClassName(const TPXVExtendedObject& Object) {
  return GetExtendedObjectClassName(std::type_index(typeid(Object)));
}

void FreeExtendedObjectClasses() {
  Registry().clear();
  Registry().shrink_to_fit();
}
