// The base of every named object of a model.
#pragma once

#include <kiv/containers/Ptr.h>
#include <kiv/containers/String8.h>
#include <kiv/object/AttributeId.h>
#include <kiv/object/Reactor.h>

#include <atomic>
#include <cstdint>

namespace Kiv {

/// One thread at a time may work on an entity and on everything it refers to.
class Entity : public PtrInterface {
 public:
  class NotifieeConst : public PtrInterface::NotifieeConst {
   public:
    virtual void onParent() {}
    virtual void onVersion() {}
  };

  class KivNboAttrLogSa;

  static KivType* _fwkType();
  KivType const* fwkType() const override;

  virtual Name name() const { return name_; }
  /// The entity whose collection holds this one, or null. A child does not keep its parent alive.
  virtual Ptr<Entity> parent() const { return parent_; }
  virtual void parentIs(Ptr<Entity> const& parent);
  /// The collection that holds this entity, or that last did.
  virtual AttributeId parentAttrId() const { return parentAttrId_; }
  virtual void parentAttrIdIs(AttributeId id) { parentAttrId_ = id; }
  /// The way down from the topmost ancestor, such as "cell1/sfpPlusControllerConfig/port7".
  virtual String8 fullName() const;
  /// The name of one of the entity's attributes.
  virtual String8 attributeString(AttributeId id) const;
  /// Called once the parent has changed.
  virtual void handleParent(Ptr<Entity> const& /*parent*/) {}
  /// Whether the entity can be sent through the attribute log.
  virtual bool kivHasAttrLogInterface() const { return false; }

  /// The name, without the cost of a copy.
  Name const& fwkKey() const { return name_; }

  /// The number of changes and of reads so far. Both wrap.
  std::uint32_t mutationCount() const { return mutationCount_; }
  std::uint32_t accessCount() const { return accessCount_; }

  /// For the code that implements accessors and mutators.
  void countMutation() { ++mutationCount_; }
  void countAccess() const { ++accessCount_; }

 protected:
  explicit Entity(Name name) : name_(std::move(name)) {}

  /// Counts one read, and passes on what was read.
  template <class Value>
  Value const& read(Value const& value) const {
    countAccess();
    return value;
  }

  /// As `read`, for the type objects and their attributes, which all threads share.
  template <class Value>
  Value const& readShared(Value const& value, std::uint32_t reads = 1) const {
    if (enableThreadSafePointers) [[unlikely]] {
      std::atomic_ref(accessCount_).fetch_add(reads, std::memory_order_relaxed);
    } else {
      accessCount_ += reads;
    }
    return value;
  }

 private:
  // A count goes first, into the room that the reference word leaves before the next eight-byte
  // boundary, which keeps every entity eight bytes smaller.
  std::uint32_t mutationCount_ = 0;
  Name name_;
  mutable std::uint32_t accessCount_ = 0;
  AttributeId parentAttrId_ = noParentAttrId;
  Entity* parent_ = nullptr;
};

}  // namespace Kiv
