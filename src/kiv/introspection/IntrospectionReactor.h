// Where a library declares its namespaces, types and attributes while it loads.
#pragma once

#include <kiv/containers/Exception.h>
#include <kiv/introspection/KivType.h>

#include <cstddef>
#include <vector>

namespace Kiv {

/// Declarations nest: each namespace and type stays open until its `handleScopeExit`. One that is
/// out of place raises a `RangeException`.
class IntrospectionReactor : public PtrInterface {
 public:
  struct Registered {
    /// Such as "Outer::Inner".
    Name nameSpace;
    KivType const* type;
  };

  static Ptr<IntrospectionReactor> global();

  /// It is active from the start. A library that loads while it is not still makes its types known
  /// by name, but never registers their attributes, sizes or flags.
  bool active() const { return active_; }
  void activeIs(bool active) { active_ = active; }

  /// The types declared so far, in that order.
  std::vector<Registered> const& registered() const { return registered_; }
  std::size_t openScopes() const { return scopes_.size(); }

  void handleNameSpace(char const* name);
  void handleType(Ptr<KivType const> const& type, Ptr<KivType const> const& baseType);
  void handleScopeExit();

  /// Creates an attribute of the open type, queues it there and makes it findable by name.
  Ptr<KivAttr> defNoninstantiatingAttr(Ptr<KivType> const& ownerType, Name name,
                                       Ptr<KivType> const& valueType, Ptr<KivType> const& keyType,
                                       KivAttr::AttrFlags const& flags,
                                       KivAttr::KivAttrIntrospectionFlags introspectionFlags,
                                       AttributeId id);
  /// Takes an attribute that the caller has queued on the open type, and makes it findable by name
  /// if it is not yet. It stays open until `handleAttrContextExit`.
  void handleAttr(Ptr<KivAttr> const& attribute);
  void handleAttrContextExit();

 private:
  struct Scope {
    Name nameSpace;
    /// Null for a namespace.
    KivType const* type = nullptr;
  };

  Scope innermost() const { return scopes_.empty() ? Scope() : scopes_.back(); }

  bool active_ = true;
  bool attributeIsOpen_ = false;
  std::vector<Scope> scopes_;
  std::vector<Registered> registered_;
};

}  // namespace Kiv
