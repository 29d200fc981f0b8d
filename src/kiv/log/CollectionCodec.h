// What the codecs of all collections share: the pass that sends a collection, and the transaction
// that makes the receiver drop what was not sent.
#pragma once

#include <kiv/log/WriteGate.h>

#include <type_traits>

namespace Kiv::NboAttrLog {

/// `KeyT` is `unsigned` or `Kiv::String8`, which stands for names too.
template <class KeyT>
class CollectionCodec : public AttrCodec {
 public:
  using Key = KeyT;
  using Member = Kiv::PtrInterface;

  void changed(Adapter& adapter, void const* key) const override;
  void decode(Adapter& adapter, Message const& message) const final;
  bool serializeSing(Adapter& adapter, void const* key, Member* member) const final {
    return write(adapter, *static_cast<Key const*>(key), member);
  }
  /// First a full pass between two markers, if one is owed, and then the keys that are dirty.
  bool serializeColl(Adapter& adapter) const final;
  void transact(Adapter& adapter, Adapter::AttrTransactionType type) const override;
  void oweEachMember(Adapter& adapter) const final;
  void noteNews(Adapter const& adapter, SlotNotes& notes) const final;
  void oweMember(Adapter& adapter, MemberKey const& key) const final {
    if (Key const* const typed = std::get_if<Key>(&key)) {
      WriteGate(adapter, *this, WriteGate::Scope::pass).owe(*typed);
    }
  }

 protected:
  using AttrCodec::AttrCodec;
  ~CollectionCodec() = default;

  // How to reach one particular collection; see CodecTable.h.
  virtual Kiv::HashMapGeneric const& members(Kiv::Entity const& owner) const = 0;
  /// Null if there is none. Counts no read.
  virtual Member* find(Adapter const& adapter, Key const& key) const = 0;
  virtual Key const& keyOf(Member const& member) const = 0;
  virtual void remove(Kiv::Entity& owner, Key const& key) const = 0;

  // What differs from kind to kind.

  /// Writes the record of `member`, or for null the removal of `key`. False if it is still owed.
  virtual bool write(Adapter& adapter, Key const& key, Member* member) const = 0;
  /// Decodes a record that is no removal.
  virtual void decodeMember(Adapter& adapter, Message const& message) const = 0;
  /// Finishes a record that an earlier turn began. False if it is still not finished.
  virtual bool finishPending(Adapter& /*adapter*/, FlowOut& /*flowOut*/) const { return true; }
  /// A member is marked from the beginning of a transaction until the same link brings it again.
  virtual void mark(Adapter& adapter, Member& member) const {
    adapter.passMarkIs(id, keyOf(member), &member);
  }
  virtual bool isMarked(Adapter& adapter, Member& member) const {
    return adapter.passMark(id, keyOf(member), member);
  }
  /// Answers a record from an input that is not the link's with the present state of `key`,
  /// through the adapter's hook, which a derived adapter may override. A text key goes as a name,
  /// the form that every hook of such a collection can take.
  void answer(Adapter& adapter, Key const& key) const {
    if constexpr (std::is_same_v<Key, Kiv::String8>) {
      Kiv::Name const name(key);
      adapter.doNotification(id, &name);
    } else {
      adapter.doNotification(id, &key);
    }
  }
  /// Removes a member because the peer no longer has it.
  virtual void drop(Adapter& adapter, Key const& key) const {
    remove(*adapter.loggedEntity(), key);
  }

  /// Takes note that a member of the peer's under `key` has come, which this link's pass spares,
  /// and which the peer holds.
  void unmark(Adapter& adapter, Key const& key) const;

  // The mark of an owed key carries a flag: whether the peer may hold a member under it, whose
  // removal is then owed too. A member that is made and removed before the peer hears of it leaves
  // no mark, so that what a slow peer costs follows the live collection and not its history.

  /// For a change of `key` that an open gate lets out, under which `member` now stands, or none:
  /// takes away the key's mark where the member has gone and the peer never heard of it, and this
  /// end arbitrates the owner and keeps no note of its writes. True if it did, and nothing is owed.
  bool forgetsUnheard(Adapter& adapter, Key const& key, Member const* member) const;
  /// `WriteGate::admitKey`, or `owe`, with the flag that the change leaves in the key's mark.
  bool admitKey(Adapter& adapter, WriteGate& gate, Key const& key, Member* member) const {
    return gate.admitKey(key, peerMayHold(adapter, key, member));
  }
  void oweKey(Adapter& adapter, WriteGate& gate, Key const& key, Member* member) const {
    gate.owe(key, peerMayHold(adapter, key, member));
  }
  /// The peer holds what it has sent under `key`, which a mark of ours must not forget.
  void peerHolds(Adapter const& adapter, Key const& key) const;
  /// Whether the peer may have heard of `member`, which stands under a key that is owed if
  /// `isOwed`. A value is new to the peer where the change that the gate judges has just put it
  /// under its key, or where it came while the key was owed, which the flag tells of already.
  virtual bool isHeardOf(Adapter const& adapter, Member& member, bool isOwed) const;

 private:
  bool fullPass(Adapter& adapter, FlowOut& flowOut) const;
  void endFullPass(Adapter& adapter, FlowOut& flowOut) const;
  bool dirtyKeyPass(Adapter& adapter, FlowOut& flowOut) const;
  /// The member with `key` has gone out whole: where the entity's first send is under way, it is
  /// no news still to go (see `SlotNotes::newsCarriedIs`).
  void newsCarried(Adapter& adapter, Key const& key) const;
  /// The flag for the mark of `key`, under which `member`, or none, now stands.
  bool peerMayHold(Adapter const& adapter, Key const& key, Member* member) const;
};

extern template class CollectionCodec<unsigned>;
extern template class CollectionCodec<Kiv::String8>;

}  // namespace Kiv::NboAttrLog
