// What a receiver remembers about one entity from record to record, and the texts that it puts
// back together from their pieces.
#pragma once

#include <kiv/containers/HashMapGeneric.h>
#include <kiv/log/In.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
  /// The bytes of the texts that are not whole yet.
  std::size_t heldBytes() const;

 private:
  struct PartialValue {
    /// Kept apart until the last one is in, so that each byte is moved once however long the text.
    std::vector<std::string> pieces;
    std::uint32_t missing = 0;
  };

  AttributeId aid_ = 0;
  bool handlingTransaction_ = false;
  /// Our own writer has one text under way at a time. Keeping them apart makes any other safe too.
  std::map<std::pair<AttributeId, unsigned>, PartialValue> partialValues_;
};

/// A receiver's flow-ins, one for each entity that has a transaction or a split text under way.
class FlowIns {
 public:
  Ptr<FlowIn> find(EntityId const& id) const;
  Ptr<FlowIn> findOrAdd(EntityId const& id);
  void erase(EntityId const& id) { byEntity_.erase(id); }

  /// Reads the rest of the payload as a piece of the text that `entity` has under `key` in
  /// collection `id`. Returns the text once it is whole.
  std::optional<String8> nextTextPiece(EntityId const& entity, AttributeId id, unsigned key,
                                       In& in);
  /// The bytes of every text that is not whole yet.
  std::size_t heldBytes() const;

 private:
  std::map<EntityId, Ptr<FlowIn>> byEntity_;
};

}  // namespace Kiv::NboAttrLog
