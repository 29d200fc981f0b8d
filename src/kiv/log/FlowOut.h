// What one stream adapter still owes its peer.
//
// A change that cannot be written when it happens leaves only a mark here. The value is read from
// the entity when its turn comes, so any number of changes to an attribute costs one record.
#pragma once

#include <kiv/containers/BitSet.h>
#include <kiv/log/Arbiter.h>
#include <kiv/log/DirtyKeySet.h>
#include <kiv/object/AttributeId.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <variant>

namespace Kiv::NboAttrLog {

struct LogSchema;

/// As the start of a flow-out: nothing is owed yet.
constexpr AttributeId flowOutStartId = 0x7fffffff;

/// A set of one type's own attributes, of which there are 31 at most.
using AttributeMask = std::uint32_t;

constexpr AttributeMask attributeBit(AttributeId id) {
  return AttributeMask{1} << (id - (firstOwnAttrId - 1));
}

class FlowOut : public PtrInterface {
 public:
  /// One bit an attribute, in opposite senses: a single value's says that it is owed, and a
  /// collection's that its full pass is done.
  class KivDirtyBitSet0 {
   public:
    AttributeMask word() const { return word_; }
    bool has(AttributeId id) const { return (word_ & attributeBit(id)) != 0; }
    void set(AttributeId id, bool on) {
      word_ = on ? word_ | attributeBit(id) : word_ & ~attributeBit(id);
    }

   private:
    AttributeMask word_ = 0;
  };

  enum DataBit : std::uint8_t {
    /// A full pass has been through every member, and its end marker waits for the pending text.
    /// `isWalked` says which.
    walkDone = 0x04,
    /// A write of this turn needs an id that the link cannot give yet.
    entityIdUnavailable = 0x10,
    /// It owes a change of this end's own, not only what restates the entity.
    owesChange = 0x20,
  };

  /// A text of which the pieces from `position` on are still to be sent.
  struct PendingValue {
    AttributeId id;
    unsigned key;
    String8::IteratorConst position;
  };

  /// Owes every attribute from `startId` on, compared as unsigned numbers.
  FlowOut(LogSchema const& schema, AttributeId startId);

  virtual bool hasDirtyAttributes() const;

  /// Owes these attributes whole again. A full pass that is under way starts over.
  void owe(AttributeMask attributes);
  void oweFrom(AttributeId startId);

  /// The attribute that is being sent, or at which the next turn begins.
  AttributeId attrId() const { return attrId_; }
  void attrIdIs(AttributeId id) { attrId_ = id; }
  /// The collection whose pass runs outside the turns, for an instantiation, or 0. Its members are
  /// written at once, as in its turn.
  AttributeId passOutOfTurn() const { return passOutOfTurn_; }
  void passOutOfTurnIs(AttributeId id) { passOutOfTurn_ = id; }

  std::uint8_t kivDataBits() const { return dataBits_; }
  void kivDataBitsIs(std::uint8_t bits) { dataBits_ = bits; }
  bool has(DataBit bit) const { return (dataBits_ & bit) != 0; }
  void set(DataBit bit, bool on) { kivDataBitsIs(on ? dataBits_ | bit : dataBits_ & ~bit); }

  KivDirtyBitSet0& kivDirtyBitSet0() { return bits_; }

  template <class Key>
  DirtyKeySet<Key>& dirtyKeys(AttributeId id) {
    auto const entry = dirtyKeys_.try_emplace(id, std::in_place_type<DirtyKeySet<Key>>).first;
    return std::get<DirtyKeySet<Key>>(entry->second);
  }

  // Each collection's full pass keeps its own place, so that passes which stop in turn leave one
  // another theirs.

  /// Forgets where the full pass of collection `id` stands, so that its next turn begins it anew.
  void passRestartIs(AttributeId id);
  /// Whether the full pass of `id` has been through every member, and its end marker waits.
  bool isWalked(AttributeId id) const { return (walkedPasses_ & attributeBit(id)) != 0; }
  void walkedIs(AttributeId id);

  /// Notes the key at which the full pass of `id` goes on. It must have no bookmark yet.
  template <class Key>
  void kivFlowOutBookmarkEnq(AttributeId id, Key const& key) {
    if (!bookmarks_) bookmarks_ = std::make_unique<Bookmarks>();
    if (!bookmarks_->try_emplace(id, key).second) slotIsTaken("!rsc->bookmark()", 23);
  }

  /// Takes the bookmark of the full pass of `id` out, if it has one.
  template <class Key>
  std::optional<Key> kivFlowOutBookmarkDeq(AttributeId id) {
    auto const entry = bookmarks_ ? bookmarks_->find(id) : Bookmarks::iterator();
    if (!bookmarks_ || entry == bookmarks_->end() || !std::holds_alternative<Key>(entry->second)) {
      return std::nullopt;
    }
    std::optional<Key> key = std::get<Key>(std::move(entry->second));
    bookmarks_->erase(entry);
    return key;
  }

  /// Whether a change of the member of `id` with `key` is owed and not yet written whole.
  template <class Key>
  bool owes(AttributeId id, Key const& key) const {
    if constexpr (std::is_same_v<Key, unsigned>) {
      if (kivFlowOutValueKeyMatches(id, key)) return true;
    }
    auto const entry = dirtyKeys_.find(id);
    if (entry == dirtyKeys_.end()) return false;
    auto const* const keys = std::get_if<DirtyKeySet<Key>>(&entry->second);
    return keys && (*keys)[key] != nullptr;
  }

  /// No count of the keys still outstanding is kept beside it: the dirty-key sets say what is
  /// owed, and nothing would read the count.
  std::optional<PendingValue> const& pendingValue() const { return pendingValue_; }
  /// There must be no pending text yet.
  void kivFlowOutValueEnq(PendingValue value);
  std::optional<PendingValue> kivFlowOutValueDeq() { return std::exchange(pendingValue_, {}); }
  bool kivFlowOutValueKeyMatches(AttributeId id, unsigned key) const {
    return pendingValue_ && pendingValue_->id == id && pendingValue_->key == key;
  }

  /// Whether what is owed belongs to a whole transfer, whose end the peer is told of.
  bool isTransfer() const { return isTransfer_; }
  void isTransferIs(bool transfer) { isTransfer_ = transfer; }

  /// Whether the peer must be told to drop the part of a text of collection `id` that it holds.
  bool pendingAbort(AttributeId id) const { return (pendingAborts_ & attributeBit(id)) != 0; }
  AttributeMask pendingAborts() const { return pendingAborts_; }
  void pendingAbortIs(AttributeId id) { pendingAborts_ |= attributeBit(id); }
  void pendingAbortDel(AttributeId id) { pendingAborts_ &= ~attributeBit(id); }

 protected:
  /// For the flow-out of a type, which keeps the word in `bits`, of a class that names each bit.
  /// `bits` is built before this, and outlives it.
  FlowOut(LogSchema const& schema, AttributeId startId, KivDirtyBitSet0& bits);

 private:
  using Bookmarks = std::map<AttributeId, std::variant<unsigned, String8>>;

  [[noreturn]] static void slotIsTaken(char const* condition, int line);
  /// What either constructor does once the word is bound.
  void start(AttributeId startId);

  LogSchema const& schema_;
  AttributeId attrId_ = firstOwnAttrId;
  AttributeId passOutOfTurn_ = 0;
  std::uint8_t dataBits_ = 0;
  AttributeMask walkedPasses_ = 0;
  /// Made when a pass first stops, which most flow-outs never see.
  std::unique_ptr<Bookmarks> bookmarks_;
  std::optional<PendingValue> pendingValue_;
  AttributeMask pendingAborts_ = 0;
  bool isTransfer_ = false;
  /// The word of a flow-out that has none of its own.
  KivDirtyBitSet0 ownBits_;
  KivDirtyBitSet0& bits_;
  std::map<AttributeId, std::variant<DirtyKeySet<unsigned>, DirtyKeySet<String8>>> dirtyKeys_;
};

/// Holds the word of a type's flow-out, as its first base, so that the word is built before the
/// `FlowOut` that is given it.
template <class Bits>
struct DirtyBitsOf {
  Bits dirtyBits;
};

}  // namespace Kiv::NboAttrLog
