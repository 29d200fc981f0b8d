// Keyed collections of counted objects.
//
// A member is a `PtrInterface` with `fwkKey()`, which returns its key, and with a `ChainLink` named
// `chainLink`, which `Kiv::Chain` can reach. It stands in one map at a time.
#pragma once

#include <kiv/containers/HashMapGeneric.h>
#include <kiv/containers/String8.h>

#include <cstddef>
#include <iterator>

namespace Kiv {

inline unsigned reversedHash(unsigned key) { return bitReverse(key); }
inline unsigned reversedHash(String8 const& key) { return bitReverse(key.hash()); }

/// The maps' access to a member's link. A member class befriends it and keeps the link private.
struct Chain {
  template <class Member>
  static Member* next(Member const& member) {
    return static_cast<Member*>(member.chainLink.get());
  }

  /// An entity counts each write of its link as a change.
  template <class Member>
  static void nextIs(Member& member, PtrInterface* next) {
    member.chainLink.ptrAssign(next);
    if constexpr (requires { member.countMutation(); }) member.countMutation();
  }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"  // Sound for classes without virtual bases.
  template <class Member>
  static constexpr std::uint16_t linkOffset() {
    return offsetof(Member, chainLink);
  }
#pragma GCC diagnostic pop
};

template <class Member, class Key>
class HashMapVTable final : public HashMapVTableGeneric {
 public:
  unsigned hash(PtrInterface const* member) const override { return reversedHash(keyOf(member)); }

  bool keyEquals(void const* key, PtrInterface const* member) const override {
    return *static_cast<Key const*>(key) == keyOf(member);
  }

  bool keyLessThan(void const* key, PtrInterface const* a, PtrInterface const* b) const override {
    if (b) return keyOf(b) < keyOf(a);
    return !key || *static_cast<Key const*>(key) < keyOf(a);
  }

  void setNext(PtrInterface* member, PtrInterface* next) const override {
    Chain::nextIs(*static_cast<Member*>(member), next);
  }

 private:
  static Key const& keyOf(PtrInterface const* member) {
    return static_cast<Member const*>(member)->fwkKey();
  }
};

/// Holds `MemberT`s by `KeyT`. `ValueT` is what a member gives access to.
///
/// A range-for yields each member as a `Ptr`. Members may come and go during any walk: those that
/// lie ahead when the walk gets there are visited, each once.
template <class MemberT, class KeyT, class ValueT>
class HashMap : public HashMapGeneric {
 public:
  using Member = MemberT;
  using Key = KeyT;
  using Value = ValueT;

  class IteratorConst;
  class Iterator;

  HashMap() : HashMapGeneric(firstBuckets, kivVTable(), Chain::linkOffset<Member>()) {}

  static HashMapVTable<Member, Key> const* kivVTable() {
    static constexpr HashMapVTable<Member, Key> kivVTable_;
    return &kivVTable_;
  }

  /// The member with `key`, or null. No reference is added.
  Member* operator[](Key const& key) const {
    auto* member = static_cast<Member*>(head(bucketOf(reversedHash(key))));
    while (member && !(member->fwkKey() == key)) member = Chain::next(*member);
    return member;
  }

  /// Raises a `NameInUseException` if the member's key is taken.
  void newMember(Ptr<Member> const& member) { newMemberG(member, &member->fwkKey()); }

  IteratorConst begin() const { return IteratorConst(this); }
  std::default_sentinel_t end() const { return {}; }

 private:
  static constexpr unsigned firstBuckets = 4;
};

/// Keeps the member it stands on alive, but not the map.
template <class Member, class Key, class Value>
class HashMap<Member, Key, Value>::IteratorConst {
 public:
  /// At the first member; at the end if `map` is null.
  explicit IteratorConst(HashMap const* map = nullptr) : map_(map) {
    if (map_) standOn(map_->findNextG(nullptr, &bucket_));
  }

  /// At the member with `key`, or else at the first one behind its place.
  IteratorConst(HashMap const* map, Key const& key) : map_(map) {
    standOn(map_->startAtHash(&key, reversedHash(key), &bucket_));
  }

  /// Null at the end.
  Ptr<Member> const& current() const { return current_; }
  int bucket() const { return bucket_; }

  /// Moves to the next member. At the end it stays there.
  void advance() {
    if (!current_) return;
    if (version_ != map_->version()) {
      standOn(map_->findNextG(current_.get(), &bucket_));
    } else if (Member* const next = Chain::next(*current_)) {
      current_.ptrAssign(next);
    } else {
      standOn(map_->findNextBucket(&bucket_));
    }
  }

  Ptr<Member> const& operator*() const { return current_; }
  IteratorConst& operator++() {
    advance();
    return *this;
  }
  bool operator==(std::default_sentinel_t /*end*/) const { return !current_; }

 private:
  // The version is taken first: letting go of a removed member can change the map again.
  void standOn(PtrInterface* member) {
    version_ = map_->version();
    current_.ptrAssign(static_cast<Member*>(member));
  }

  std::uint32_t version_ = 0;
  int bucket_ = noBucket;
  HashMap const* map_;
  Ptr<Member> current_;
};

/// The iterator that an owner's `<attr>Del` takes. It stays on the removed member, and its next
/// `advance` goes to the one that followed.
template <class Member, class Key, class Value>
class HashMap<Member, Key, Value>::Iterator : public IteratorConst {
 public:
  using IteratorConst::IteratorConst;
};

}  // namespace Kiv
