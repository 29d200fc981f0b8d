// The interface through which a client works on a value or an entity whose class it does not know.
// Generic clients include <kiv/reflection/Reflection.h>.
#pragma once

#include <kiv/introspection/KivType.h>
#include <kiv/object/Activity.h>
#include <kiv/reflection/Refusals.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace Kiv {

/// A wrapper. That of a value holds its own copy; that of an entity holds the entity itself, and
/// reports its changes. Type objects make wrappers; see `KivType::genericIf`.
class GenericIf : public PtrInterface::Notifiee {
 public:
  class AttributeIteratorConst;
  class IteratorState;
  class List;
  class List_;

  /// One operation on one attribute.
  ///
  /// |            | one value     | value collection | owned collection      | directory      |
  /// |------------|---------------|------------------|-----------------------|----------------|
  /// | opRead     | -> value      | key -> value     | name -> member        | name -> member |
  /// | opCount    |               | -> unsigned      | likewise              | likewise       |
  /// | opVersion  |               | -> unsigned      | likewise              | likewise       |
  /// | opContains |               | key -> bool      | likewise              | likewise       |
  /// | opWrite    | value -> null | key, value       | `List_` -> member     | member -> null |
  /// | opDelete   |               | key -> old value | name -> member        | name -> member |
  ///
  /// Where a value is an entity, a null wrapper stands for none.
  ///
  /// A type also lists attributes that it does not show, as a member's way back to its group: they
  /// lack `KivAttr::AttrFlags::visible`, and an operation on one raises an `UnknownAttrException`.
  /// A client that walks `KivType::attributeQ()` skips them, as `examples/Tree.cpp` does.
  struct AttributeOp {
    enum OpId : std::int32_t {
      opRead = 0,
      opCount = 1,
      opVersion = 2,
      opContains = 3,
      opWrite = 0x80,
      opDelete = 0x81,
    };

    bool isMutating() const { return opId >= opWrite; }

    AttributeId attributeId;
    OpId opId;
  };

  /// Hears that attribute `id` has changed. For a collection, `key` names the one entry that came,
  /// went or changed; if it is null, any number of them may have.
  using Callback = std::function<void(AttributeId id, Ptr<GenericIf const> const& key)>;

  ~GenericIf() override {
    if (client_) [[unlikely]]
      releaseClient();
  }

  /// Both pass the change to the callback.
  void onAttribute(AttributeId id) override;
  void onAttribute(AttributeId id, Ptr<GenericIf const> const& key);
  ActivitySm* actsm() final { return client_ ? client_->actsm.get() : nullptr; }

  virtual KivType const* type() const final { return type_; }
  /// The address of what is wrapped, as a `type`. Raises a `TypeException` that names the wrapper's
  /// own type if it is none. Null if the wrapper has no entity.
  virtual void* voidPtrIs(Ptr<KivType const> const& type) const = 0;
  /// These three raise an `UnknownAttrException` for an attribute that the type does not have.
  virtual String8 attributeString(AttributeId id) const;
  virtual AttributeId attributeId(String8 name) const;
  virtual Ptr<GenericIf> attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& key,
                                     Ptr<GenericIf> const& value);
  /// The text form, which the type object's `genericIf` reads back.
  virtual String8 strRep() const = 0;
  /// Marks the wrapper for deletion, which also takes it off its entity's reactors; or undoes that.
  virtual void kivDoZombieReactors(bool zombie) { kivMarkedForDeletionIs(zombie); }

  /// Stands on a collection's first member. Anything else raises an `OpNotSupportedException`.
  virtual AttributeIteratorConst attributeIteratorConst(AttributeId id) const;
  /// Stands on the member with `key`, and is exhausted if there is none.
  virtual AttributeIteratorConst attributeIteratorKeyConst(AttributeId id,
                                                           Ptr<GenericIf const> const& key) const;
  /// The current member's value, as const as this wrapper. Null once `at` is exhausted.
  virtual Ptr<GenericIf> attributeIterator_iterObj(AttributeIteratorConst const& at);
  virtual Ptr<GenericIf const> attributeIterator_iterObj(AttributeIteratorConst const& at) const;
  /// Steps in place, and returns null. Members may come and go between steps.
  virtual std::unique_ptr<IteratorState> attributeIterator_iterInc(
      AttributeIteratorConst const& at) const;
  /// The current member's key, always const. Null once `at` is exhausted.
  virtual Ptr<GenericIf const> attributeIterator_iterKey(AttributeIteratorConst const& at) const;
  virtual std::unique_ptr<IteratorState> attributeIterator_iterClone(
      AttributeIteratorConst const& at) const;
  virtual bool attributeIterator_nonNull(AttributeIteratorConst const& at) const;
  /// Releases the state early, which exhausts `at`, and returns null.
  virtual std::unique_ptr<IteratorState> attributeIterator_iterDel(
      AttributeIteratorConst const& at) const;

  /// Another wrapper of the same thing, as const as this one, without callback or activity.
  virtual Ptr<GenericIf> clone() = 0;
  Ptr<GenericIf const> clone() const { return const_cast<GenericIf*>(this)->clone(); }

  /// False until the wrapper is given a callback or an activity: so long, no change concerns it.
  bool hasClient() const { return client_ != nullptr; }

  /// A const wrapper refuses to change its entity, and what it reads is const too.
  bool isConst() const { return isConst_; }

  /// The callback may do anything, even replace itself or drop the wrapper. An exception that
  /// leaves it from inside a mutator is discarded, and keeps no other change from being reported.
  /// One that leaves it in a replay leaves the activity's `run` too: the changes that the replay
  /// had not yet reached keep their counts, and the wrapper waits for the next run, which reports
  /// every attribute, as after a replay that fails for any other reason.
  void callbackIs(Callback callback);
  /// With an activity, changes wait until it runs, and are merged: several of one collection into
  /// one without a key, and those of several attributes into one of every single-valued attribute
  /// and of each changed collection. With null, they are reported from inside the mutator. What
  /// already waits is delivered in any case, even if notification has been switched off since: by
  /// the new activity, or if that is null by the old one, which must then run once more.
  void activityIs(Ptr<ActivityConfig> const& activity);

  [[noreturn]] static void throwConstException(char const* message, char const* typeName = "");
  [[noreturn]] static void throwTypeException(char const* subject);
  [[noreturn]] static void throwBadIndexAttrException(char const* attribute);
  [[noreturn]] static void throwOpNotSupportedException(char const* attribute, AttributeOp::OpId op,
                                                        bool onIterator);
  [[noreturn]] static void throwUnknownAttrException(char const* typeName);
  [[noreturn]] static void throwUnknownArgException(char const* subject);

  /// As `voidPtrIs`, but answers for a value of that very type without a call.
  void* addressAs(KivType const* type) const {
    if (type == type_ && value_) [[likely]]
      return value_;
    return voidPtrOf(type);
  }

  /// What `wrapper` holds, as a `type`. Raises a `TypeException` naming `subject` if it is null or
  /// holds nothing.
  static void* require(GenericIf const* wrapper, KivType const* type, char const* subject) {
    void* const value = wrapper ? wrapper->addressAs(type) : nullptr;
    if (!value) throwTypeException(subject);
    return value;
  }

 protected:
  /// `value` is the wrapper's own copy, a field of the derived class; null for an object's wrapper.
  GenericIf(KivType const* type, void* value, bool isConst)
      : isConst_(isConst), type_(type), value_(value) {
    flags_ = Kiv_BitSet::notifyOn;
  }

  void* valueAddress() const { return value_; }

  /// Whether the destructors of this class and of its bases would only restore virtual tables: the
  /// wrapper has no client, watches no notifier and is not in the census. Then a final class whose
  /// own members need no destruction may hand back its storage without running them.
  bool destroysTrivially() const { return !client_ && !rawNotifier() && !ptrifTrackOn_; }

  [[noreturn]] void refuseType() const;

 private:
  /// `voidPtrIs` out of line, which keeps the inlined code of `addressAs` small.
  void* voidPtrOf(KivType const* type) const;

  /// Apart, because most wrappers have no client and are made and dropped in a hurry.
  struct Client {
    Ptr<ActivitySm> actsm;
    std::shared_ptr<Callback const> callback;
  };

  Client& client();
  void releaseClient();

  bool isConst_;
  /// Owned; `releaseClient` frees it.
  Client* client_ = nullptr;
  KivType const* type_;
  void* value_;
};

/// A position in one collection. It holds the collection's owner and the current member.
class GenericIf::IteratorState {
 public:
  virtual ~IteratorState() = default;

  virtual bool nonNull() const = 0;
  virtual std::unique_ptr<IteratorState> clone() const = 0;
  /// These three need a current member.
  virtual void advance() = 0;
  virtual Ptr<GenericIf> key() const = 0;
  virtual Ptr<GenericIf> value(bool isConst) const = 0;
};

/// Walks a collection, and keeps the wrapper that made it alive. A copy walks on its own.
///
///     for (auto at = wrapper->attributeIteratorConst(id); at; ++at) use(at.key(), at.value());
class GenericIf::AttributeIteratorConst {
 public:
  /// Without a state, it is exhausted.
  AttributeIteratorConst() = default;
  AttributeIteratorConst(Ptr<GenericIf const> wrapper, AttributeId id,
                         std::unique_ptr<IteratorState> state)
      : wrapper_(std::move(wrapper)), id_(id), state_(std::move(state)) {}

  AttributeIteratorConst(AttributeIteratorConst const& other);
  AttributeIteratorConst(AttributeIteratorConst&&) = default;
  AttributeIteratorConst& operator=(AttributeIteratorConst other) noexcept;

  Ptr<GenericIf const> const& wrapper() const { return wrapper_; }
  AttributeId attributeId() const { return id_; }

  /// Short forms of the wrapper's `attributeIterator_` operations.
  explicit operator bool() const { return wrapper_ && wrapper_->attributeIterator_nonNull(*this); }
  AttributeIteratorConst& operator++();
  Ptr<GenericIf const> key() const;
  Ptr<GenericIf> value() const;

 private:
  friend GenericIf;

  Ptr<GenericIf const> wrapper_;
  AttributeId id_ = 0;
  mutable std::unique_ptr<IteratorState> state_;
};

}  // namespace Kiv
