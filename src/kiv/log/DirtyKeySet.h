// The keys of one collection whose changes are still to be sent.
#pragma once

#include <kiv/containers/HashMap.h>

#include <utility>

namespace Kiv::NboAttrLog {

template <class Key>
class DirtyKey : public PtrInterface {
 public:
  DirtyKey(Key key, bool flag) : key_(std::move(key)), flag_(flag) {}

  Key const& fwkKey() const { return key_; }
  bool flag() const { return flag_; }
  void flagIs(bool flag) { flag_ = flag; }

 private:
  friend Chain;

  ChainLink chainLink;
  Key key_;
  bool flag_;
};

/// Names are kept as `String8`, so there are sets of two key types only.
template <class Key>
class DirtyKeySet : public HashMap<DirtyKey<Key>, Key, bool> {
 public:
  using Entry = DirtyKey<Key>;

  /// `key` must be absent.
  Ptr<Entry> newKivIsDirty(Key const& key, bool flag) {
    auto entry = make<Entry>(key, flag);
    this->newMember(entry);
    return entry;
  }

  void kivIsDirtyIs(Key const& key, bool flag) {
    if (Entry* const entry = (*this)[key]) {
      entry->flagIs(flag);
    } else {
      newKivIsDirty(key, flag);
    }
  }

  /// Both return the flag that the entry had; false if there is none.
  bool kivIsDirtyDel(Key const& key) { return remove((*this)[key]); }
  bool kivIsDirtyDel(typename DirtyKeySet::Iterator& at) { return remove(at.current()); }

 private:
  bool remove(Ptr<Entry> const& entry) {
    return entry && this->deleteMember(entry) && entry->flag();
  }
};

}  // namespace Kiv::NboAttrLog
