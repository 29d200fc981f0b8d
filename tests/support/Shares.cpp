/*
 * Surveys what one end can reach from the four roots, keeps the items that belong to that end, and
 * tells which of them changed without the end's own doing. `Ledger` passes its calls on to
 * `Books`, which holds one record per entity and compares the records with a fresh `Survey`. A
 * batch of changes must stand between `beforeChanges` and `afterChanges`: the first audits what
 * came in since the last look, the second takes the difference between two surveys as the end's
 * own writes. `undone` audits once more, returns the faults gathered since its last call, and
 * starts the records anew from what is there.
 */
#include <morlex/model/AllAttr.h>
#include <support/Comparison.h>
#include <support/Shares.h>
#include <support/World.h>

#include <optional>
#include <tuple>
#include <variant>

namespace TestSupport {
namespace {

using namespace Hardware::Morlex;
using Descriptor = SmbusOmek::OmekDesc;
using Kiv::Ptr;

/// None for a single attribute.
using Key = std::variant<std::monostate, unsigned, Kiv::String8>;
/// A number, a text, or the identity of an entity.
using Value = std::variant<std::uint64_t, Kiv::String8, Kiv::Entity const*>;

struct Slot {
  Kiv::AttributeId id;
  Key key;

  // Keys of different kinds compare by their place in the variant first, so single attributes,
  // number keys and text keys can share one map.
  bool operator<(Slot const& other) const {
    return std::tie(id, key) < std::tie(other.id, other.key);
  }
};

// Comparisons look at `value` alone; the two names serve the messages and the count of writes.
struct Item {
  Value value;
  char const* type;
  char const* attribute;

  std::string name() const { return std::string(type) + "::" + attribute; }
};

std::string shown(Key const& key) {
  if (auto const* number = std::get_if<unsigned>(&key)) return "[" + std::to_string(*number) + "]";
  if (auto const* text = std::get_if<Kiv::String8>(&key)) return "[" + shortened(*text) + "]";
  return "";
}

std::string shown(std::optional<Value> const& value) {
  if (!value) return "nothing";
  if (auto const* number = std::get_if<std::uint64_t>(&*value)) return std::to_string(*number);
  if (auto const* text = std::get_if<Kiv::String8>(&*value)) {
    return "a text of " + std::to_string(text->length()) + " bytes";
  }
  auto const* entity = std::get<Kiv::Entity const*>(*value);
  // The address tells apart two entities of one name, as when an entity was replaced by another
  // that is called the same.
  return entity ? "<" + shortened(entity->name()) + "> at " + std::to_string(std::uintptr_t(entity))
                : "none";
}

// The order of the branches matters: texts are taken first, then pointers by their `Element`, then
// types that wrap a number, and the plain cast takes the rest. A negative number wraps, so -1
// becomes 18446744073709551615, which still compares equal only to itself.
template <class T>
Value valueOf(T const& value) {
  if constexpr (std::is_same_v<T, Kiv::String8>) {
    return value;
  } else if constexpr (requires { typename T::Element; }) {
    return static_cast<Kiv::Entity const*>(value.get());
  } else if constexpr (requires { value.value(); }) {
    return std::uint64_t{value.value()};
  } else {
    return static_cast<std::uint64_t>(value);
  }
}

// Only for the key of a collection's member: the empty key of a single attribute would make
// `std::get` throw.
unsigned makerOf(Key const& key) {
  if (auto const* number = std::get_if<unsigned>(&key)) return Shares::makerOf(*number);
  return Shares::makerOf(std::get<Kiv::String8>(key));
}

/// The share of one end in what it can reach from the roots, through every attribute that the
/// schema publishes and a descriptor's device.
class Survey {
 public:
  struct Holding {
    Kiv::Entity* entity;
    /// The way here from a root: the entity that led here, or null for a root, and how.
    Kiv::Entity const* from;
    char const* via;
    Key key;
    bool isMine;
    std::map<Slot, Item> items;
  };

  Survey(World const& world, unsigned end) : end_(end) {
    // The order of the roots decides under which one an entity is filed that several of them
    // reach, and so what `path` and `root` answer for it.
    visit(world.config, nullptr, World::rootNames[0], {});
    visit(world.status, nullptr, World::rootNames[1], {});
    visit(world.allConfig, nullptr, World::rootNames[2], {});
    visit(world.allStatus, nullptr, World::rootNames[3], {});
  }

  /// Every entity that the roots reach.
  std::map<Kiv::Entity const*, Holding> holdings;

  // Follows `from` back to the root. This ends because an entity is filed before anything that it
  // leads to. An entity that was not reached gives "?", whereas `root` throws for one.
  std::string path(Kiv::Entity const* entity) const {
    auto const at = holdings.find(entity);
    if (at == holdings.end()) return "?";
    Holding const& holding = at->second;
    std::string const tail = std::string(holding.via) + shown(holding.key);
    return holding.from ? path(holding.from) + "/" + tail : tail;
  }

  /// The name of the first root that reaches `entity`.
  char const* root(Kiv::Entity const* entity) const {
    Holding const* holding = &holdings.at(entity);
    while (holding->from) holding = &holdings.at(holding->from);
    return holding->via;
  }

 private:
  template <class T>
  void visit(Ptr<T> const& entity, Kiv::Entity const* from, char const* via, Key key) {
    if (!entity) return;
    // Filing the entity before looking into it is what stops the recursion where references form a
    // circle, and makes the first way found the one that is kept. References into a `std::map`
    // outlast insertions, so `holding` stays valid while deeper visits add entities.
    auto const [at, isNew] = holdings.try_emplace(
        entity.get(), Holding{entity.get(), from, via, std::move(key), false, {}});
    if (!isNew) return;
    Holding& holding = at->second;
    holding.isMine = Shares::makerOf(entity->name()) == end_;
    // A descriptor has no `Attr` to list its attributes, so its parameters come from
    // `busParameters` and its device is followed by hand. A type that is neither is filed without
    // items and leads no further.
    if constexpr (requires { typename T::Attr; }) {
      T::Attr::Published::forEach([&]<class A>(A) { visitAttribute<A>(holding, *entity); });
    } else if constexpr (std::is_same_v<T, Descriptor>) {
      std::apply(
          [&](auto const&... parameter) {
            (note(holding, {parameter.id, {}}, (entity.get()->*parameter.get)(),
                  Descriptor::attributeName(parameter.id)),
             ...);
          },
          SmbusOmek::busParameters);
      note(holding, {Descriptor::deviceAttrId, {}}, entity->device(),
           Descriptor::attributeName(Descriptor::deviceAttrId));
      visit(entity->device(), entity.get(), "device", {});
    }
  }

  template <class T>
  static void note(Holding& holding, Slot slot, T const& value, char const* attribute) {
    if (holding.isMine) holding.items[std::move(slot)] = {valueOf(value), "OmekDesc", attribute};
  }

  template <class A, class T>
  void visitAttribute(Holding& holding, T const& entity) {
    if constexpr (Model::CollectionAttribute<A>) {
      for (auto const& member : entity.*A::field) {
        Key key = member->fwkKey();
        auto const value = (entity.*A::get)(member->fwkKey());
        // A member belongs to the end that its key names, whoever made the entity around it. So an
        // end can have items in an entity of another end, and lack some in its own. A single
        // attribute goes by the maker of the entity instead.
        if (makerOf(key) == end_) {
          holding.items[{A::id, key}] = {valueOf(value), T::Attr::shortName, A::name};
        }
        if constexpr (requires { typename A::Value::Element; }) {
          // Followed whoever owns the key, since items of this end may lie below a member of
          // another's. The key is moved away only here, after its last use.
          visit(value, &entity, A::name, std::move(key));
        }
      }
    } else {
      auto const value = (entity.*A::get)();
      if (holding.isMine)
        holding.items[{A::id, {}}] = {valueOf(value), T::Attr::shortName, A::name};
      if constexpr (A::kind == Model::Kind::reference) visit(value, &entity, A::name, {});
    }
  }

  unsigned end_;
};

/// The kind of change that an attribute of `T` makes, as `Ledger::writable` names it.
template <class A, class T>
char const* kindOf() {
  // True if `T` owns a collection whose members are constructed from a name and their `T`; this is
  // what makes it a group.
  bool constexpr isGroup = [] {
    bool has = false;
    T::Attr::Published::forEach([&]<class B>(B) {
      if constexpr (Model::AttributeOfKind<B, Model::Kind::owned>) {
        has = has || std::is_constructible_v<typename B::Member, Kiv::Name, T*>;
      }
    });
    return has;
  }();
  if constexpr (A::kind == Model::Kind::scalar) {
    if constexpr (std::is_constructible_v<T, Kiv::Name>) {
      return isGroup ? "a scalar of a group" : "a scalar";
    } else {
      return "a scalar of a member of a group";
    }
  } else {
    // In the order of `Model::Kind` counted from 1, so a change to that enumeration must be made
    // here too. A kind beyond 6 makes `at` throw.
    constexpr std::array names{"a reference",       "",       "a child",
                               "a directory entry", "a text", "a pin"};
    return names.at(static_cast<std::size_t>(A::kind) - 1);
  }
}

// Walks types, not entities, and forms each name as `Item::name` does, so that the result can be
// matched with the counted writes. A type reached twice only sets the same entries again, but one
// that led back to itself would recurse without end.
template <class T>
void listWritable(std::map<std::string, std::string>& kinds, bool mayChangeRoots) {
  if constexpr (requires { typename T::Attr; }) {
    T::Attr::Published::forEach([&]<class A>(A) {
      // Without `mayChangeRoots`, the single attributes of a root are left out, while its
      // collections stay in.
      if (mayChangeRoots || !T::Attr::isRoot || Model::CollectionAttribute<A>) {
        kinds[std::string(T::Attr::shortName) + "::" + A::name] = kindOf<A, T>();
      }
      if constexpr (requires { typename A::Value::Element; }) {
        listWritable<typename A::Value::Element>(kinds, mayChangeRoots);
      }
    });
  } else if constexpr (std::is_same_v<T, Descriptor>) {
    // The device is given at birth, and never changes.
    std::apply(
        [&](auto const&... parameter) {
          ((kinds[std::string("OmekDesc::") + Descriptor::attributeName(parameter.id)] =
                "a parameter of a descriptor"),
           ...);
        },
        SmbusOmek::busParameters);
  }
}

}  // namespace

class Ledger::Books {
 public:
  struct Entry {
    Item item;
    /// False for a change that may have been lost; see `forgive`.
    bool isSure = true;
  };

  /// What the end knows of one entity. Any of its items that is not among the entries should not
  /// be there.
  struct Record {
    // Holding the entity keeps its address from being reused for another one while the record,
    // which is keyed by that address, stands.
    Ptr<Kiv::Entity> entity;
    bool isMine;
    std::map<Slot, Entry> entries;
    // Speaks for the slots without an entry: if true, an item that turns up in one of them is a
    // fault.
    bool isSure = true;
  };

  Books(World const& world, unsigned end) : world_(world), end_(end) { rebase(Survey(world, end)); }

  // Must come before the batch is made. What the links have undone until now is told here;
  // otherwise `after` would find it in both surveys and not notice it.
  void before() {
    before_.emplace(world_, end_);
    faults_ += audit(*before_, ", before its next change");
  }

  // Needs the survey that `before` left. It sees only the net effect of a batch: a slot that went
  // from 5 to 7 and back to 5 counts as no write, and one that went from 5 to 7 to 9 counts as
  // one.
  void after(std::map<std::string, unsigned>& writes) {
    Survey const after(world_, end_);
    for (auto const& [entity, holding] : after.holdings) {
      // What lies under a root named in `unbrought_` may still be overwritten, so a write there is
      // recorded, but its loss is no fault.
      bool const isSure = !unbrought_.contains(after.root(entity));
      auto const was = before_->holdings.find(entity);
      if (was == before_->holdings.end()) {
        // Reached in this batch: made, or referred to again.
        if (holding.isMine || !holding.items.empty()) records_[entity] = recordOf(holding, isSure);
        // The items of a newly reached entity are not counted as writes; the slot that now leads
        // to it is, if it is this end's and its holder was reached before.
        continue;
      }
      auto record = records_.find(entity);
      for (auto const& [slot, item] : changes(was->second.items, holding.items)) {
        if (record == records_.end()) {
          // Another end may bring back an entity with keys of this end, after this end lost sight
          // of it.
          record = records_.emplace(entity, recordOf(was->second, !forgiven_ && isSure)).first;
        }
        // The new entry replaces an unsure one, so a write made after `forgive` is held to account
        // again.
        if (auto const now = holding.items.find(slot); now != holding.items.end()) {
          record->second.entries[slot] = {now->second, isSure};
        } else {
          record->second.entries.erase(slot);
          // Its copy may bring the item back.
          record->second.isSure = record->second.isSure && isSure;
        }
        ++writes[item.name()];
      }
    }
    // An entity of this end that the batch let go of is forgotten, so if a link brings it back
    // with items, the audit tells of it as unknown.
    for (auto const& [entity, holding] : before_->holdings) {
      if (holding.isMine && !after.holdings.contains(entity)) records_.erase(entity);
    }
    before_.reset();
  }

  void unbroughtIs(std::set<std::string> roots) { unbrought_ = std::move(roots); }

  void forgive() {
    forgiven_ = true;
    // Marks both what is there and what is absent as unsure. `forgiven_` does the same for
    // entities without a record, until the next `rebase`.
    for (auto& [entity, record] : records_) {
      record.isSure = false;
      for (auto& [slot, entry] : record.entries) entry.isSure = false;
    }
  }

  std::string undone() {
    Survey const now(world_, end_);
    std::string const faults = std::exchange(faults_, "") + audit(now, "");
    rebase(now);
    return faults;
  }

 private:
  /// Lines for the items that `now` does not have as the end left them. Then takes what it has as
  /// the end's own, so that each undoing is told once.
  std::string audit(Survey const& now, std::string const& when) {
    std::string faults;
    for (auto& each : records_) {
      auto const& entity = each.first;
      auto& record = each.second;
      auto const at = now.holdings.find(entity);
      // An entity out of reach is no fault in itself; its loss shows in the slot that led to it,
      // if that slot is this end's.
      if (at == now.holdings.end()) continue;
      auto const& items = at->second.items;
      auto const fault = [&](Slot const& slot, Item const& item, std::optional<Value> const& left,
                             std::optional<Value> const& found) {
        faults += now.path(entity) + ": " + item.name() + shown(slot.key) + ": this end left " +
                  shown(left) + ", and has " + shown(found) + when + "\n";
      };
      for (auto const& [slot, entry] : record.entries) {
        auto const found = items.find(slot);
        if (!entry.isSure) continue;
        if (found == items.end()) {
          fault(slot, entry.item, entry.item.value, std::nullopt);
        } else if (found->second.value != entry.item.value) {
          fault(slot, entry.item, entry.item.value, found->second.value);
        }
      }
      // The entries are rebuilt from what was found, so a slot left at 7 that now has 5 is told
      // once and expected to be 5 from then on. Each keeps its sureness, and an item new to the
      // record takes the record's.
      std::map<Slot, Entry> entries;
      for (auto const& [slot, item] : items) {
        auto const known = record.entries.find(slot);
        if (known == record.entries.end() && record.isSure)
          fault(slot, item, std::nullopt, item.value);
        entries[slot] = {item,
                         known == record.entries.end() ? record.isSure : known->second.isSure};
      }
      record.entries = std::move(entries);
    }
    for (auto const& [entity, holding] : now.holdings) {
      // Only entities made here are told of. Another end's entity without a record may gain keys
      // of this end unnoticed, which is why `rebase` keeps a record once there is one.
      if (!holding.isMine || holding.items.empty() || records_.contains(entity)) continue;
      if (!forgiven_)
        faults += now.path(entity) + ": made here, but unknown to this end" + when + "\n";
      records_.emplace(entity, recordOf(holding, !forgiven_));
    }
    return faults;
  }

  static Record recordOf(Survey::Holding const& holding, bool isSure) {
    Record record{holding.entity, holding.isMine, {}, isSure};
    for (auto const& [slot, item] : holding.items) record.entries[slot] = {item, isSure};
    return record;
  }

  /// The items that are not the same in both, with the attribute of each.
  static std::map<Slot, Item> changes(std::map<Slot, Item> const& before,
                                      std::map<Slot, Item> const& after) {
    // Only the slots and names count here: a changed or removed slot comes with its old item, so
    // the caller must look up the present value itself.
    std::map<Slot, Item> changed;
    for (auto const& [slot, item] : before) {
      auto const now = after.find(slot);
      if (now == after.end() || now->second.value != item.value) changed.emplace(slot, item);
    }
    for (auto const& [slot, item] : after) {
      if (!before.contains(slot)) changed.emplace(slot, item);
    }
    return changed;
  }

  /// Takes what `survey` found as what the end knows: every entity that it made, or in which it
  /// has or had items.
  void rebase(Survey const& survey) {
    std::map<Kiv::Entity const*, Record> records;
    for (auto const& [entity, holding] : survey.holdings) {
      // Another end's entity stays on record even after this end's last key in it is gone, so that
      // the key's return is noticed. This reads the old records, which is why they are replaced
      // only after the loop. Records of entities out of reach are dropped.
      if (holding.isMine || !holding.items.empty() || records_.contains(entity)) {
        records.emplace(entity, recordOf(holding, true));
      }
    }
    records_ = std::move(records);
    forgiven_ = false;
  }

  World world_;
  unsigned end_;
  std::map<Kiv::Entity const*, Record> records_;
  // Filled only from `before` to `after`.
  std::optional<Survey> before_;
  // Stays in force over `undone` until it is set again.
  std::set<std::string> unbrought_;
  bool forgiven_ = false;
  std::string faults_;
};

Ledger::Ledger(World const& world, unsigned end) : books_(std::make_unique<Books>(world, end)) {}

Ledger::~Ledger() = default;

void Ledger::beforeChanges() { books_->before(); }

void Ledger::afterChanges() { books_->after(writes_); }

void Ledger::forgive() { books_->forgive(); }

void Ledger::unbroughtIs(std::set<std::string> roots) { books_->unbroughtIs(std::move(roots)); }

std::string Ledger::undone() { return books_->undone(); }

std::map<std::string, std::string> Ledger::writable(unsigned end) {
  std::map<std::string, std::string> kinds;
  // Only end 0 is listed as a writer of the roots' single attributes; the other ends get the
  // roots' collections and what lies below.
  listWritable<CellConfig>(kinds, end == 0);
  listWritable<CellStatus>(kinds, end == 0);
  listWritable<AllConfigDir>(kinds, end == 0);
  listWritable<AllStatusDir>(kinds, end == 0);
  return kinds;
}

}  // namespace TestSupport
