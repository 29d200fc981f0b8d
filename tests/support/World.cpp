/*
 * Applies seeded random changes to a world's four roots and what hangs below them, and publishes,
 * mirrors and compares those roots for tests of the links. `Churn` passes its calls to a
 * `Changer`, which picks a root or a remembered entity, then a published attribute, and descends
 * by chance into children and referenced entities. The attribute lists of the types drive that
 * descent at compile time. Before a write, `writing` counts it under "Type::attribute", the form
 * of name that `writable` lists too. If `writeFor` has supplied a history, batches are bracketed
 * by its `look` and `wrote`.
 */
#include <support/Comparison.h>
#include <support/History.h>
#include <support/World.h>

#include <map>
#include <optional>
#include <random>
#include <tuple>
#include <vector>

namespace TestSupport {

using namespace Hardware;
using namespace Hardware::Morlex;
using Kiv::Ptr;
using Descriptor = SmbusOmek::OmekDesc;

void World::publishOn(Kiv::NboAttrLog::Link& link, Kiv::NboAttrLog::Access access) const {
  // A root's name and the root itself are paired by index, so `rootNames` and `roots()` must keep
  // the same order; `mirrorOn` relies on it too.
  for (std::size_t i = 0; i < rootNames.size(); ++i) link.publish(rootNames[i], roots()[i], access);
}

void World::mirrorOn(Kiv::NboAttrLog::Link& link) const {
  for (std::size_t i = 0; i < rootNames.size(); ++i) link.mirror(rootNames[i], roots()[i]);
}

std::string World::differences(World const& mirror) const {
  return Comparison()(config, mirror.config)(status, mirror.status)(allConfig, mirror.allConfig)(
             allStatus, mirror.allStatus)
      .differences();
}

/// What a bus parameter of a descriptor holds.
template <class Parameter>
using ParameterValue =
    std::invoke_result_t<decltype(std::remove_cvref_t<Parameter>::get), Descriptor const&>;

// The choices come from the one generator `random_`, so an added, dropped or reordered draw
// changes what a seed produces from there on.
class Churn::Changer {
 public:
  Changer(World world, unsigned seed, unsigned longestText)
      : world_(std::move(world)), random_(seed), longestText_(longestText) {}

  // Gives 0 to `limit` - 1 as a remainder, so `limit` must not be 0.
  unsigned below(unsigned limit) { return static_cast<unsigned>(random_() % limit); }

  void change() {
    // Writing for an end, it also goes straight to what it made, however deep.
    if (history && below(4) == 0) return changeRemembered();
    // Of ten outcomes, 0 to 4 go to `config`, 5 to 7 to `status`, 8 to `allConfig` and 9 to
    // `allStatus`.
    unsigned const choice = below(10);
    if (choice < 5) return change(*world_.config);
    if (choice < 8) return change(*world_.status);
    choice < 9 ? change(*world_.allConfig) : change(*world_.allStatus);
  }

  // Only the address of `writing` is kept, so the history must outlive the changes made for it.
  void writeFor(History& writing, unsigned end, bool eachChangeApart, bool eachWriteApart) {
    history = &writing;
    end_ = end;
    eachApart = eachChangeApart;
    writesApart = eachWriteApart;
  }

  // While this is null, the two flags below have no effect, and draws made only for a history are
  // skipped, so one seed gives other changes with a history than without.
  History* history = nullptr;
  bool eachApart = false;
  bool writesApart = false;
  unsigned end_ = 0;
  std::map<std::string, unsigned> writes;

 private:
  /// Comes before each write of attribute `attribute` of `entity`, or of its member shown as `key`.
  void writing(Kiv::Entity const& entity, char const* type, char const* attribute,
               std::string key = {}) {
    // One change may write a slot twice, and the second may put back what it held: each is a
    // write of its own, which the links carry apart.
    if (history && writesApart) {
      // This runs before the write that is being announced, so `wrote` still finds the world as
      // the preceding write left it.
      history->wrote(end_);
      history->writes(end_, entity, attribute, std::move(key));
    }
    // Counts calls, not effects: setting an equal value or deleting an absent key counts as well.
    ++writes[std::string(type) + "::" + attribute];
  }
  template <class A>
  void writing(typename A::Owner const& entity) {
    writing(entity, A::Owner::Attr::shortName, A::name);
  }
  template <class A, class Key>
  void writing(typename A::Owner const& entity, Key const& key) {
    writing(entity, A::Owner::Attr::shortName, A::name, History::keyShown(key));
  }

  void changeRemembered() {
    // A slot that is still empty uses up the turn without a write.
    Ptr<Kiv::Entity> const entity = remembered_[below(static_cast<unsigned>(remembered_.size()))];
    if (!entity) return;
    auto const visit = [&](auto& typed) { change(typed); };
    // The second search runs only if the first finds no match, so an entity is changed at most
    // once here.
    withTypeOf<CellConfig>(*entity, visit) || withTypeOf<CellStatus>(*entity, visit);
  }

  /// Calls `visit` with `entity` as its own type, if that is `T` or a type that `T` reaches.
  template <class T, class Visit>
  static bool withTypeOf(Kiv::Entity& entity, Visit const& visit) {
    // Static types are tried from `T` downwards until the dynamic type fits, and `found` stops the
    // search after the first hit. Nothing records the types already tried, so the types must not
    // reach themselves through their attributes.
    if (auto* const typed = dynamic_cast<T*>(&entity)) {
      visit(*typed);
      return true;
    }
    bool found = false;
    if constexpr (requires { typename T::Attr; }) {
      T::Attr::Published::forEach([&]<class A>(A) {
        if constexpr (requires { typename A::Value::Element; }) {
          found = found || withTypeOf<typename A::Value::Element>(entity, visit);
        }
      });
    }
    return found;
  }

  template <class T>
  void change(T& entity) {
    if constexpr (requires { typename T::Attr; }) {
      unsigned count = 0;
      T::Attr::Published::forEach([&](auto) { ++count; });
      // Relies on the published ids being consecutive from `firstOwnAttrId`: with four attributes
      // the offset is 0 to 3.
      auto const id = Kiv::firstOwnAttrId + static_cast<Kiv::AttributeId>(below(count));
      T::Attr::Published::with(id, [&]<class A>(A) { changeAttribute<A>(entity); });
    }
  }

  // Being no template, this overload wins over `change(T&)` for a descriptor.
  void change(Descriptor& descriptor) {
    unsigned const chosen = below(std::tuple_size_v<decltype(SmbusOmek::busParameters)>);
    std::apply(
        [&](auto const&... parameter) {
          // The fold counts through all parameters but draws and sets just one: with `chosen` 2,
          // `index` is 0, 1, then 2 at the third.
          unsigned index = 0;
          ((index++ == chosen
                ? (writing(descriptor, "OmekDesc", Descriptor::attributeName(parameter.id)),
                   (descriptor.*parameter.set)(draw<ParameterValue<decltype(parameter)>>()))
                : void()),
           ...);
        },
        SmbusOmek::busParameters);
  }

  template <Model::SingleAttribute A>
  void changeAttribute(typename A::Owner& entity) {
    writing<A>(entity);
    (entity.*A::set)(draw<typename A::Value>());
    // Reads the reference back after setting it, so the descent goes into the new target, and does
    // so half the time.
    if constexpr (A::kind == Model::Kind::reference) {
      if (auto const target = (entity.*A::get)(); target && below(2) == 0) change(*target);
    }
  }

  template <Model::CollectionAttribute A>
  void changeAttribute(typename A::Owner& entity) {
    using Value = typename A::Value;
    if constexpr (requires { typename Value::Element; }) {
      if (history && below(3) == 0) {
        // Any member, however its key was drawn.
        auto const& members = entity.*A::field;
        if (members.count() == 0) return;
        auto at = members.begin();
        for (unsigned skip = below(static_cast<unsigned>(members.count())); skip != 0; --skip) ++at;
        if (Value const member = (entity.*A::get)((*at)->fwkKey())) change(*member);
        return;
      }
    }
    // From here the change is to the slot of a drawn key, which may be vacant or taken.
    auto const key = drawKey<typename A::Key>();
    if (below(5) == 0) {
      writing<A>(entity, key);
      (entity.*A::del)(key);
      return;
    }
    if constexpr (A::kind == Model::Kind::owned) {
      // Announced even if the child exists already. Zero to two further changes then go into the
      // child, which may itself descend.
      writing<A>(entity, key);
      Value const child = findOrCreate<A>(entity, key);
      if (below(3) == 0) remember(child);
      for (unsigned n = below(3); n != 0; --n) change(*child);
    } else if constexpr (A::kind == Model::Kind::directory) {
      // The entry is announced under the member's own name, not the drawn `key`; the lookup that
      // follows uses `key`, and so may find another member.
      if (Value const member = draw<Value>(); member && below(2) == 0) {
        writing<A>(entity, member->fwkKey());
        (entity.*A::set)(member);
      }
      if (Value const member = (entity.*A::get)(key)) change(*member);
    } else {
      writing<A>(entity, key);
      (entity.*A::set)(key, draw<Value>());
    }
  }

  template <class A>
  typename A::Value findOrCreate(typename A::Owner& owner, Kiv::Name const& name) {
    if constexpr (std::is_same_v<typename A::Member, Descriptor>) {
      // A descriptor already present is passed its own device again, and only a new one draws a
      // device. The parameters are drawn afresh in both cases.
      auto const present = owner.omekDesc(name);
      auto const device = present ? present->device() : draw<Ptr<SmbusDevice>>();
      // A braced list draws them in order.
      auto const parameters = std::apply(
          [&](auto const&... parameter) {
            return std::tuple{draw<ParameterValue<decltype(parameter)>>()...};
          },
          SmbusOmek::busParameters);
      return std::apply(
          [&](auto const&... value) { return owner.omekDescIs(name, device, value...); },
          parameters);
    } else {
      return (owner.*A::set)(name);
    }
  }

  /// Few keys, the same for every end, so that changes meet. A long name makes an output fill up
  /// in mid-pass.
  template <class Key>
  Key drawKey() {
    // With `longestText_` 1000, number 0 gives 200 times 'k' and then "0", while 3 gives "k3".
    // Numeric keys are 0 to 4.
    unsigned const number = below(5);
    if constexpr (std::is_same_v<Key, unsigned>) {
      return number;
    } else {
      return std::string(number == 0 ? longestText_ / 5 : 1, 'k') + std::to_string(number);
    }
  }

  template <class Value>
  Value draw() {
    if constexpr (std::is_same_v<Value, Kiv::String8>) {
      return drawText();
    } else if constexpr (requires { typename Value::Element; }) {
      return drawEntity<typename Value::Element>();
    } else if constexpr (std::is_same_v<Value, U1> || std::is_same_v<Value, bool>) {
      return below(2) != 0;
    } else if constexpr (requires { Value::max; }) {
      // Half the draws are 0 or 1, so equal values recur often; the rest span 0 to `max`
      // inclusive.
      return Value(below(2) == 0 ? below(2) : below(Value::max + 1));
    } else {
      return static_cast<Value>(below(2) == 0 ? below(2) : static_cast<unsigned>(random_()));
    }
  }

  Kiv::String8 drawText() {
    constexpr unsigned pieceBytes = 32731;
    // The candidates are empty, two short ones, one within a byte of `pieceBytes`, and any length
    // up to the limit. One is picked and capped at `longestText_`: with a limit of 1000, the
    // fourth becomes 1000.
    std::array const lengths{0U, below(20), below(20), pieceBytes - 1 + below(3),
                             below(longestText_ + 1)};
    std::string text(std::min(lengths[below(5)], longestText_), static_cast<char>(random_()));
    // Breaks up the run of one repeated byte: a text of 2000 bytes gets new ones at 0, 997 and
    // 1994.
    for (std::size_t i = 0; i < text.size(); i += 997) text[i] = static_cast<char>(random_());
    // So that a history can tell writes of one length apart.
    for (std::size_t i = 1; history && i < text.size() && i < 8; ++i) {
      text[i] = static_cast<char>(random_());
    }
    return text;
  }

  /// Null, a new entity without an owner, or one that is or was in the world.
  template <class T>
  Ptr<T> drawEntity() {
    if (below(8) == 0) return nullptr;
    // Searches the slots from a random start, wrapping round: from 10 it goes 11, 0, 1. Before
    // each slot there is one chance in sixteen of giving up, so a new entity can turn up even when
    // a fitting one is remembered.
    std::size_t const start = below(static_cast<unsigned>(remembered_.size()));
    for (std::size_t i = 0; i < remembered_.size() && below(16) != 0; ++i) {
      if (auto known = Kiv::dynamicPtrCast<T>(remembered_[(start + i) % remembered_.size()]))
        return known;
    }
    if constexpr (std::is_constructible_v<T, Kiv::Name>) {
      auto fresh = Kiv::make<T>(drawKey<Kiv::Name>());
      // The history is told of the new entity before `remember` hands it over among the keepsakes.
      if (history) history->made(end_, fresh);
      remember(fresh);
      return fresh;
    }
    return nullptr;
  }

  // Overwrites a random slot, so the history is given the whole present set again.
  void remember(Ptr<Kiv::Entity> entity) {
    remembered_[below(static_cast<unsigned>(remembered_.size()))] = std::move(entity);
    if (!history) return;
    history->keepsakesAre(end_, {remembered_.begin(), remembered_.end()});
  }

  World world_;
  std::mt19937 random_;
  unsigned longestText_;
  // The slots start null, and may hold entities that have since left the world.
  std::array<Ptr<Kiv::Entity>, 12> remembered_;
};

Churn::Churn(World const& world, unsigned seed, unsigned longestText)
    : changer_(std::make_unique<Changer>(world, seed, longestText)) {}

// Defaulted here, like the moves below, because `unique_ptr` needs the complete `Changer` to
// delete it. A moved-from `Churn` has none, so it may only be destroyed or assigned to.
Churn::~Churn() = default;

Churn::Churn(Churn&&) noexcept = default;

Churn& Churn::operator=(Churn&&) noexcept = default;

void Churn::writeFor(History& history, unsigned end, bool eachChangeApart, bool eachWriteApart) {
  changer_->writeFor(history, end, eachChangeApart, eachWriteApart);
}

std::map<std::string, unsigned> const& Churn::writes() const { return changer_->writes; }

void Churn::change(int times) {
  // Each change goes to the links as it is made. Where another end writes the same slots, the
  // history takes each change as a write of its own: one that a later change of the batch puts
  // back was still carried, and may have won. Elsewhere a batch is one write, which is cheaper.
  History* const history = changer_->history;
  bool const apart = changer_->eachApart;
  if (history) history->look(changer_->end_);
  while (times-- > 0) {
    changer_->change();
    // The last change is left to the `wrote` after the loop. Three changes apart thus give look,
    // change, wrote three times over, and zero changes still give one look and one wrote.
    if (history && apart && times > 0) {
      history->wrote(changer_->end_);
      history->look(changer_->end_);
    }
  }
  if (history) history->wrote(changer_->end_);
}

namespace {

template <class T>
void listWritable(std::set<std::string>& attributes) {
  if constexpr (requires { typename T::Attr; }) {
    T::Attr::Published::forEach([&]<class A>(A) {
      // Descends only when the name is new, which also ends the recursion for types that are
      // reached twice or reach themselves.
      if (attributes.insert(std::string(T::Attr::shortName) + "::" + A::name).second) {
        if constexpr (requires { typename A::Value::Element; }) {
          listWritable<typename A::Value::Element>(attributes);
        }
      }
    });
  } else if constexpr (std::is_same_v<T, Descriptor>) {
    // The prefix must match the type name that `Changer` passes to `writing` for a descriptor, or
    // the names here and in `writes` would differ.
    std::apply(
        [&](auto const&... parameter) {
          (attributes.insert(std::string("OmekDesc::") + Descriptor::attributeName(parameter.id)),
           ...);
        },
        SmbusOmek::busParameters);
  }
}

}  // namespace

std::set<std::string> Churn::writable() {
  std::set<std::string> attributes;
  listWritable<CellConfig>(attributes);
  listWritable<CellStatus>(attributes);
  listWritable<AllConfigDir>(attributes);
  listWritable<AllStatusDir>(attributes);
  return attributes;
}

// Draws from the same generator as the changes, so each call shifts the changes that follow.
unsigned Churn::below(unsigned limit) { return changer_->below(limit); }

}  // namespace TestSupport
