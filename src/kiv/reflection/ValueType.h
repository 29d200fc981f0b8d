// The wrapper and the type object of a type whose instances are copied.
#pragma once

#include <kiv/introspection/TypeOf.h>
#include <kiv/reflection/GenericIf.h>
#include <kiv/reflection/Parse.h>
#include <kiv/reflection/SpareBlocks.h>

#include <type_traits>

namespace Kiv {

/// Has one attribute, "value". Every operation on it gives a non-const copy; none writes.
class GenericIfValue : public GenericIf {
 public:
  static constexpr AttributeId valueAttrId = 1;

  void* voidPtrIs(Ptr<KivType const> const& type) const final;
  String8 attributeString(AttributeId id) const final;
  AttributeId attributeId(String8 name) const final;
  Ptr<GenericIf> attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& key,
                             Ptr<GenericIf> const& value) final;
  using GenericIf::clone;
  Ptr<GenericIf> clone() final;

 protected:
  /// `value` is a field of the derived class.
  GenericIfValue(KivType const* type, void* value, bool isConst) : GenericIf(type, value, isConst) {
    NotifieeConst::isRegisteredNotifieeIs(true);
  }
};

/// A type without a base, whose scope holds the attribute "value".
class ValueTypeBase : public KivType {
 public:
  explicit ValueTypeBase(Name name);
  ~ValueTypeBase() override;
};

// Whoever defines a value type keeps these two to itself.
#pragma GCC visibility push(hidden)

/// `Value` needs a `valueToStrep`.
template <class Value>
class ValueIf final : public GenericIfValue {
 public:
  ValueIf(Value value, bool isConst, KivType const* type)
      : GenericIfValue(type, &value_, isConst), value_(std::move(value)) {}

  /// As `make`, but null where no spare block waits or the census runs: then the caller's common
  /// case makes no call at all. The caller adopts the reference.
  static GenericIf* fromSpare(Value const& value, bool isConst, KivType const* type) {
    static_assert(sizeof(ValueIf) <= SpareBlocks::blockSize);
    if (ptrifTrackOn_ || !SpareBlocks::hasSpare()) [[unlikely]]
      return nullptr;
    return ::new (SpareBlocks::take()) ValueIf(value, isConst, type);
  }

  String8 strRep() const final { return valueToStrep(value_); }
  /// Stores any value, and tells no one.
  virtual void valIs(Value value) { value_ = std::move(value); }

  static void operator delete(void* block) noexcept { SpareBlocks::give(block); }

 private:
  template <class T, class... Args>
  friend Ptr<T> make(Args&&... args);
  static void* operator new(std::size_t /*size*/) {
    static_assert(sizeof(ValueIf) <= SpareBlocks::blockSize);
    return SpareBlocks::take();
  }

  void handleZeroRef() const noexcept final {
    // Nearly every wrapper dies as plain as it was born, and then nothing remains to undo.
    if constexpr (std::is_trivially_destructible_v<Value>) {
      if (destroysTrivially()) [[likely]]
        return SpareBlocks::give(const_cast<ValueIf*>(this));
    }
    dispose();
  }

  /// Apart, so that the common case above saves no registers.
  [[gnu::noinline]] void dispose() const noexcept {
    bitIs(dyingBit, true);
    delete this;
  }

  Value value_;
};

/// `Value` needs a `sequenceToValue`.
template <class Value, class Wrapper = ValueIf<Value>>
class ValueType : public ValueTypeBase {
 public:
  using ValueTypeBase::ValueTypeBase;

  using KivType::genericIf;
  Ptr<GenericIf> genericIf(void const* value, bool isConst) const final {
    return make<Wrapper>(value ? *static_cast<Value const*>(value) : Value(), isConst, this);
  }
  Ptr<GenericIf> genericIf(String8 const& text, bool isConst) const final {
    return make<Wrapper>(strepToValue<Value>(text), isConst, this);
  }
};

#pragma GCC visibility pop

}  // namespace Kiv
