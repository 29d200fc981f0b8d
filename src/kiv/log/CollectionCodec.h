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

  void unmark(Adapter& adapter, Key const& key) const;

 private:
  bool fullPass(Adapter& adapter, FlowOut& flowOut) const;
  void endFullPass(Adapter& adapter, FlowOut& flowOut) const;
  bool dirtyKeyPass(Adapter& adapter, FlowOut& flowOut) const;
};

extern template class CollectionCodec<unsigned>;
extern template class CollectionCodec<Kiv::String8>;

}  // namespace Kiv::NboAttrLog
