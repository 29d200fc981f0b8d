// Turns a type's descriptors into its table of `Access`.
#pragma once

#include <kiv/reflection/ValueConversions.h>
#include <morlex/model/CollectionOf.h>
#include <morlex/reflection/EntityWrapper.h>

#include <array>
#include <type_traits>
#include <utility>

#pragma GCC visibility push(hidden)
namespace Hardware::Morlex::Reflection {

template <class A, class Mutator = std::remove_const_t<decltype(A::set)>>
struct Binding;

/// `Parameter` are those of the attribute's `<attr>Is`.
template <class A, class Result, class Owner, class... Parameter>
struct Binding<A, Result (Owner::*)(Parameter...)> {
  using Wrapped = Kiv::Ptr<Kiv::GenericIf>;
  using Indices = std::index_sequence_for<Parameter...>;

  static Owner& typed(Kiv::Entity& owner) { return static_cast<Owner&>(owner); }
  static Owner const& typed(Kiv::Entity const& owner) { return static_cast<Owner const&>(owner); }

  static Wrapped read(Kiv::Entity const& owner, [[maybe_unused]] void* key, bool isConst) {
    if constexpr (Model::CollectionAttribute<A>) {
      return Kiv::wrap((typed(owner).*A::get)(Kiv::valueAt<typename A::Key>(key)), isConst);
    } else {
      return Kiv::wrap((typed(owner).*A::get)(), isConst);
    }
  }

  template <std::size_t... i>
  static Result call(Owner& owner, void* const* arguments, std::index_sequence<i...>) {
    return (owner.*A::set)(Kiv::valueAt<std::remove_cvref_t<Parameter>>(arguments[i])...);
  }

  static Wrapped write(Kiv::Entity& owner, void* const* arguments) {
    if constexpr (std::is_void_v<Result>) {
      call(typed(owner), arguments, Indices());
      return nullptr;
    } else {
      return Kiv::wrap(call(typed(owner), arguments, Indices()));
    }
  }

  /// `write` of an attribute of one value that `value` must hold, as `typeOf<Value>` gives it.
  static Wrapped assign(Kiv::Entity& owner, Kiv::GenericIf const* value,
                        Kiv::EntityReactor const* idle) {
    void* const argument =
        Kiv::GenericIf::require(value, Kiv::typeOf<typename A::Value>(), A::name);
    if constexpr (A::isAssigned && std::is_void_v<Result>) {
      // The mutator would walk the reactors only for `idle` to do nothing.
      Owner& entity = typed(owner);
      if (idle && entity.wouldTellOnly(idle)) {
        entity.storeUntold(entity.*A::field, Kiv::valueAt<typename A::Value>(argument));
        return nullptr;
      }
    }
    return write(owner, &argument);
  }

  template <std::size_t... i>
  static constexpr std::array<Kiv::Parameter, sizeof...(i)> parameters(std::index_sequence<i...>) {
    // Only a reference to an entity is passed by reference.
    return {Kiv::Parameter{A::arguments[i].name, Kiv::typeOf<std::remove_cvref_t<Parameter>>,
                           std::is_reference_v<Parameter>}...};
  }
};

template <class A>
constexpr auto parametersOf = Binding<A>::parameters(typename Binding<A>::Indices());

template <Model::CollectionAttribute A>
constexpr void bindCollection(Access& access) {
  using C = Model::CollectionOf<A>;
  using Key = typename A::Key;
  using Member = typename A::Member;

  access.keyType = Kiv::typeOf<Key>;
  if constexpr (A::kind == Model::Kind::owned) access.parameters = parametersOf<A>;
  access.remove = [](Kiv::Entity& owner, void* key) {
    return Kiv::wrap(C::remove(owner, Kiv::valueAt<Key>(key)));
  };
  access.members = &C::members;
  access.find = [](Kiv::Entity const& owner, void const* key) -> Kiv::PtrInterface* {
    return C::find(owner, *static_cast<Key const*>(key));
  };
  access.keyOf = [](Kiv::PtrInterface const& member) { return Kiv::wrap(C::keyOf(member), true); };
  access.valueOf = [](Kiv::PtrInterface& member, bool isConst) {
    return Kiv::wrap(Model::valueOf(&static_cast<Member&>(member)), isConst);
  };
  access.replay = [](EntityWrapper& wrapper, Kiv::PtrInterface& adapter, bool whole) {
    using Reactor = typename A::Owner::NotifieeConst;
    wrapper.replay(A::id, static_cast<Reactor&>(adapter).*A::pending, whole);
  };
}

template <class A>
constexpr Access bind() {
  Access access{
      A::id, A::name, A::kind, Kiv::typeOf<typename A::Value>, Binding<A>::read, Binding<A>::write};
  if constexpr (A::kind == Model::Kind::scalar) access.assign = Binding<A>::assign;
  if constexpr (Model::CollectionAttribute<A>) bindCollection<A>(access);
  return access;
}

template <class... A>
constexpr std::array<Access, sizeof...(A)> bindAll(Model::AttributeList<A...>) {
  return {bind<A>()...};
}

/// In the order of the ids.
template <class T>
constexpr auto accessTable = bindAll(typename T::Attr::Published());

}  // namespace Hardware::Morlex::Reflection
#pragma GCC visibility pop
