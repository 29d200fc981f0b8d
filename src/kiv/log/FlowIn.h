// What a receiver remembers about one entity from record to record, and the texts that it puts
// back together from their pieces.
#pragma once

#include <kiv/containers/HashMapGeneric.h>
#include <kiv/log/In.h>

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace Kiv::NboAttrLog {

class FlowIn : public PtrInterface {
 public:
  /// The collection whose transaction, or whose split text, was begun last.
  AttributeId aid() const { return aid_; }
  void aidIs(AttributeId id) { aid_ = id; }

  /// Set once the transaction of that collection is being ended.
  bool handlingTransaction() const { return handlingTransaction_; }
  void handlingTransactionIs(bool handling) { handlingTransaction_ = handling; }

  bool hasPartialValues() const { return !partialValues_.empty(); }
  bool hasPartialValue(AttributeId id, unsigned key) const {
    return partialValues_.contains({id, key});
  }

  /// Adds the rest of the payload to the text of `key` in collection `id`, and returns the text if
  /// it is now whole. `announced` is the piece's count of bytes still to come, itself included,
  /// and no less than the payload holds.
  std::optional<String8> addPiece(AttributeId id, unsigned key, std::uint32_t announced, In& in);
  void dropPartialValues();
  /// What the texts that are not whole yet count against the link's bound: each the length that
  /// its first piece announced, and `Bounds::unfinishedTextCost` besides.
  std::size_t heldBytes() const { return heldBytes_; }

 private:
  struct PartialValue {
    /// Room for the whole text is taken with its first piece, so that each byte is moved once.
    std::string text;
    std::uint32_t missing = 0;
  };

  AttributeId aid_ = 0;
  bool handlingTransaction_ = false;
  std::size_t heldBytes_ = 0;
  /// Our own writer has one text under way at a time. Keeping them apart makes any other safe too.
  std::map<std::pair<AttributeId, unsigned>, PartialValue> partialValues_;
};

/// A receiver's flow-ins, one for each entity that has a transaction or a split text under way.
class FlowIns {
 public:
  Ptr<FlowIn> find(EntityId const& id) const;
  Ptr<FlowIn> findOrAdd(EntityId const& id);
  void erase(EntityId const& id);

  /// Reads the rest of the payload as a piece of the text that `entity` has under `key` in
  /// collection `id`. Returns the text once it is whole.
  std::optional<String8> nextTextPiece(EntityId const& entity, AttributeId id, unsigned key,
                                       In& in);
  /// Drops the texts that `entity` has not finished. False if it has no record.
  bool dropPartialValues(EntityId const& entity);
  /// What every text that is not whole yet counts against the bound, as `FlowIn::heldBytes`.
  std::size_t heldBytes() const { return heldBytes_; }

 private:
  std::map<EntityId, Ptr<FlowIn>> byEntity_;
  std::size_t heldBytes_ = 0;
};

}  // namespace Kiv::NboAttrLog
