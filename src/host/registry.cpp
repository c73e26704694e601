/*
 * Keeps the process-wide table of classes and enumerations, and turns a member's name or number on
 * an object into a call of the function registered for it. Registration comes first: Add makes a
 * class's entry and MemberSlot fills in its members. A call then goes from the object's run-time
 * type to its ClassInfo, from the name or identifier to a Member, and through Dispatch to one of
 * that member's invokers. Names match without regard to ASCII case throughout, while the first
 * registered spelling is kept for display.
 */
#include "host/registry.h"

#include <algorithm>
#include <stdexcept>

#include "general/database.h"
#include "util/dllinfo.h"

namespace quillon::host {

namespace {

Error NoSuchMember(std::string_view name) {
  return Error(errors::kMemberNotFound, u"Object doesn't support this property or method: " + FromUtf8(name));
}

// An identifier the object's class never gave: there is no name to tell.
Error NoSuchMemberId() { return Error(errors::kMemberNotFound, u"Object doesn't support this property or method"); }

// Identifiers: the class's position (from 1) in the high half, the member's in the low.
constexpr int32_t kMembersPerClass = 1 << 16;

// Bytes outside A to Z, those of UTF-8 sequences included, pass unchanged whatever the locale.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

// With 3 declared and 1 required, 0 arguments raise kArgumentNotOptional, 1 to 3 pass and 4 raise
// kWrongNumberOfArguments.
void CheckArgumentCount(size_t given, size_t declared, size_t required) {
  if (given > declared) {
    throw Error(errors::kWrongNumberOfArguments, u"Wrong number of arguments or invalid property assignment");
  }
  if (given < required) throw Error(errors::kArgumentNotOptional, u"Argument not optional");
}

// Must fold case exactly as NameEqual does: names that compare equal but hash differently would
// not be found.
size_t NameHash::operator()(std::string_view name) const {
  size_t h = 14695981039346656037ULL;  // FNV-1a over the lower-case bytes
  for (char c : name) h = (h ^ static_cast<unsigned char>(LowerAscii(c))) * 1099511628211ULL;
  return h;
}

bool NameEqual::operator()(std::string_view a, std::string_view b) const {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// Registering a name again, in any case, returns the existing slot, so a property's get and put
// share one Member and one identifier.
Member& MemberSlot(ClassInfo& info, const std::string& name) {
  auto [it, inserted] = info.members.try_emplace(AsciiLower(name));
  if (inserted) {
    // Positions stop at 65534, so the low half of an identifier never carries into the class
    // number.
    if (info.by_id.size() >= static_cast<size_t>(kMembersPerClass - 1)) throw std::length_error("too many members");
    it->second.name = name;
    // The size is read before the push below, so it is the new member's position: the fourth
    // member of the class with index 2 gets 3 * 65536 + 3 = 196611.
    it->second.id = (info.index + 1) * kMembersPerClass + static_cast<int32_t>(info.by_id.size());
    info.order.push_back(name);
    info.by_id.push_back(&it->second);  // nodes of the map stay where they are
  }
  return it->second;
}

// An empty result means no such member, which a plain 0 could not tell from a member whose value
// is 0.
std::optional<int32_t> EnumerationInfo::Find(const std::string& member) const {
  const std::string wanted = AsciiLower(member);
  for (const auto& [name, value] : members) {
    if (AsciiLower(name) == wanted) return value;
  }
  return std::nullopt;
}

const Member* ClassInfo::Find(std::string_view name) const {
  auto it = members.find(name);
  return it == members.end() ? nullptr : &it->second;
}

// For 196611 the quotient 3 must equal index + 1 and the remainder 3 is the position. Another
// class's identifier is therefore refused even when the position exists here, and a negative one
// never matches.
const Member* ClassInfo::FindById(int32_t id) const {
  if (id / kMembersPerClass != index + 1 || id % kMembersPerClass < 0) return nullptr;
  const auto position = static_cast<size_t>(id % kMembersPerClass);
  return position < by_id.size() ? by_id[position] : nullptr;
}

Registry& Registry::Instance() {
  // Built once, even when threads race to the first call, and never deleted, so references into it
  // last until the process ends. The registering functions get *r because calling Instance() from
  // them would re-enter this initialization.
  static Registry* registry = [] {
    auto* r = new Registry();
#define QUILLON_REGISTER_CLASS_TABLE(Subsystem) Register##Subsystem##Classes(*r);
    QUILLON_CLASS_TABLES(QUILLON_REGISTER_CLASS_TABLE)
#undef QUILLON_REGISTER_CLASS_TABLE
    SetRegisteredIdentifiers([r] {
      std::vector<Text> identifiers;
      for (const ClassInfo* info : r->Classes()) identifiers.push_back(FromUtf8(info->prog_id));
      return identifiers;
    });
    return r;
  }();
  return *registry;
}

// by_prog_id_ owns the entry and by_type_ only points to it. Add each prog_id once: a second entry
// replaces and destroys the first, along with the members registered on it.
ClassInfo& Registry::Add(const std::string& prog_id, std::type_index type) {
  auto info = std::make_unique<ClassInfo>();
  info->prog_id = prog_id;
  size_t dot = prog_id.rfind('.');
  info->class_name = dot == std::string::npos ? prog_id : prog_id.substr(dot + 1);
  info->type = type;
  info->index = class_count_++;
  // Taken before the move below, which leaves info empty.
  ClassInfo& ref = *info;
  by_type_[type] = &ref;
  by_prog_id_[AsciiLower(prog_id)] = std::move(info);
  return ref;
}

const ClassInfo* Registry::FindByProgId(const std::string& prog_id) const {
  auto it = by_prog_id_.find(AsciiLower(prog_id));
  return it == by_prog_id_.end() ? nullptr : it->second.get();
}

const ClassInfo* Registry::FindByType(std::type_index type) const {
  auto it = by_type_.find(type);
  return it == by_type_.end() ? nullptr : it->second;
}

std::vector<const ClassInfo*> Registry::Classes() const {
  std::vector<const ClassInfo*> out;
  for (const auto& [key, info] : by_prog_id_) out.push_back(info.get());
  std::sort(out.begin(), out.end(), [](const ClassInfo* a, const ClassInfo* b) { return a->prog_id < b->prog_id; });
  return out;
}

ObjectRef Registry::Create(const std::string& prog_id) const {
  const ClassInfo* info = FindByProgId(prog_id);
  if (info == nullptr || !info->create) {
    throw Error(errors::kCannotCreateObject, u"ActiveX component can't create object: " + FromUtf8(prog_id));
  }
  return info->create();
}

const ClassInfo& Registry::ClassOf(const ObjectRef& object) const {
  if (!object) throw Error(errors::kObjectVariableNotSet, u"Object variable or With block variable not set");
  const Object& target = *object;
  // Yields the run-time type, matched exactly: an object of a derived class is not found under its
  // base's entry.
  const ClassInfo* info = FindByType(typeid(target));
  if (info == nullptr) throw NoSuchMemberId();
  return *info;
}

// Answers 0 instead of throwing for a null object, an unregistered class or an unknown member, so
// callers can probe with it.
int Registry::MemberKinds(const ObjectRef& object, std::string_view member) const {
  if (!object) return 0;
  const Object& target = *object;
  const ClassInfo* info = FindByType(typeid(target));
  const Member* m = info != nullptr ? info->Find(member) : nullptr;
  return m != nullptr ? m->kinds() : 0;
}

int32_t Registry::MemberId(const ObjectRef& object, std::string_view member) const {
  if (!object) throw Error(errors::kObjectVariableNotSet, u"Object variable or With block variable not set");
  const Object& target = *object;
  const ClassInfo* info = FindByType(typeid(target));
  const Member* m = info != nullptr ? info->Find(member) : nullptr;
  if (m == nullptr) throw NoSuchMember(member);
  return m->id;
}

Variant Registry::Invoke(const ObjectRef& object, std::string_view member, MemberKind kind, Arguments& args,
                         WrittenArguments* written) const {
  if (!object) throw Error(errors::kObjectVariableNotSet, u"Object variable or With block variable not set");
  const Object& target = *object;
  const ClassInfo* info = FindByType(typeid(target));
  const Member* m = info != nullptr ? info->Find(member) : nullptr;
  if (m == nullptr) throw NoSuchMember(member);
  return Dispatch(object, *m, member, kind, args, written);
}

Variant Registry::InvokeId(const ObjectRef& object, int32_t id, MemberKind kind, Arguments& args,
                           WrittenArguments* written) const {
  const ClassInfo& info = ClassOf(object);
  const Member* m = info.FindById(id);
  if (m == nullptr) throw NoSuchMemberId();
  // An identifier carries no spelling from the caller, so errors show the registered name.
  return Dispatch(object, *m, m->name, kind, args, written);
}

Variant Registry::Dispatch(const ObjectRef& object, const Member& m, std::string_view name, MemberKind kind,
                           Arguments& args, WrittenArguments* written) const {
  // A method call falls back to the getter and a get to the method, so either form reaches a
  // member that has just one of them. A put has no fallback.
  const Invoker* fn = nullptr;
  switch (kind) {
    case kMethod: fn = m.method ? &m.method : (m.get ? &m.get : nullptr); break;
    case kPropertyGet: fn = m.get ? &m.get : (m.method ? &m.method : nullptr); break;
    case kPropertyPut: fn = m.put ? &m.put : nullptr; break;
  }
  if (fn == nullptr) throw NoSuchMember(name);
  CallScope call;  // the member's statements share one connection
  // Gives the invoker somewhere to record written arguments when the caller did not ask for them.
  WrittenArguments none = 0;
  return (*fn)(*object, args, written != nullptr ? *written : none);
}

EnumerationInfo& Registry::AddEnumeration(const std::string& prog_id) {
  auto info = std::make_unique<EnumerationInfo>();
  info->prog_id = prog_id;
  size_t dot = prog_id.rfind('.');
  info->name = dot == std::string::npos ? prog_id : prog_id.substr(dot + 1);
  // The vector holds pointers, so the returned reference stays valid as more enumerations are
  // added.
  enumerations_.push_back(std::move(info));
  return *enumerations_.back();
}

// Takes the full or the short name; the earliest registered match wins when two enumerations share
// a short name.
const EnumerationInfo* Registry::FindEnumeration(const std::string& name) const {
  const std::string wanted = AsciiLower(name);
  for (const auto& e : enumerations_) {
    if (AsciiLower(e->prog_id) == wanted || AsciiLower(e->name) == wanted) return e.get();
  }
  return nullptr;
}

}  // namespace quillon::host
