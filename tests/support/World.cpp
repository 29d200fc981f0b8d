#include <support/Comparison.h>
#include <support/World.h>

#include <random>
#include <vector>

namespace TestSupport {

using namespace Hardware;
using namespace Hardware::Morlex;
using Kiv::Ptr;
using Descriptor = SmbusOmek::OmekDesc;

void World::publishOn(Kiv::NboAttrLog::Link& link, Kiv::NboAttrLog::Access access) const {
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

class Churn::Changer {
 public:
  Changer(World world, unsigned seed, unsigned longestText)
      : world_(std::move(world)), random_(seed), longestText_(longestText) {}

  unsigned below(unsigned limit) { return static_cast<unsigned>(random_() % limit); }

  void change() {
    unsigned const choice = below(10);
    if (choice < 5) return change(*world_.config);
    if (choice < 8) return change(*world_.status);
    choice < 9 ? change(*world_.allConfig) : change(*world_.allStatus);
  }

  std::function<bool(std::string const&)> mayChange = [](auto const&) { return true; };

 private:
  template <class T>
  void change(T& entity) {
    if constexpr (requires { typename T::Attr; }) {
      unsigned count = 0;
      T::Attr::Published::forEach([&](auto) { ++count; });
      auto const id = Kiv::firstOwnAttrId + static_cast<Kiv::AttributeId>(below(count));
      T::Attr::Published::with(id, [&]<class A>(A) {
        if (mayChange(std::string(T::Attr::shortName) + "::" + A::name)) {
          changeAttribute<A>(entity);
        } else if constexpr (Model::AttributeOfKind<A, Model::Kind::owned,
                                                    Model::Kind::directory>) {
          if (auto const member = (entity.*A::get)(drawKey<Kiv::Name>())) change(*member);
        }
      });
    }
  }

  void change(Descriptor& descriptor) {
    switch (mayChange("OmekDesc::parameters") ? below(4) : 4) {
      case 0:
        return descriptor.busIdIs(SmbusId(below(128)));
      case 1:
        return descriptor.writeDelayIs(SmbusDelay(below(6)));
      case 2:
        return descriptor.bug30005ExtraDelaysIs(below(2) != 0);
      case 3:
        return descriptor.smbusAgentIdIs(OrlimAgentId(below(256)));
      default:
        return;
    }
  }

  template <Model::SingleAttribute A>
  void changeAttribute(typename A::Owner& entity) {
    (entity.*A::set)(draw<typename A::Value>());
    if constexpr (A::kind == Model::Kind::reference) {
      if (auto const target = (entity.*A::get)(); target && below(2) == 0) change(*target);
    }
  }

  template <Model::CollectionAttribute A>
  void changeAttribute(typename A::Owner& entity) {
    using Value = typename A::Value;
    auto const key = drawKey<typename A::Key>();
    if (below(5) == 0) {
      (entity.*A::del)(key);
    } else if constexpr (A::kind == Model::Kind::owned) {
      Value const child = findOrCreate<A>(entity, key);
      if (below(3) == 0) remember(child);
      for (unsigned n = below(3); n != 0; --n) change(*child);
    } else if constexpr (A::kind == Model::Kind::directory) {
      if (Value const member = draw<Value>(); member && below(2) == 0) (entity.*A::set)(member);
      if (Value const member = (entity.*A::get)(key)) change(*member);
    } else {
      (entity.*A::set)(key, draw<Value>());
    }
  }

  template <class A>
  typename A::Value findOrCreate(typename A::Owner& owner, Kiv::Name const& name) {
    if constexpr (std::is_same_v<typename A::Member, Descriptor>) {
      auto const present = owner.omekDesc(name);
      if (present && !mayChange("OmekDesc::parameters")) return present;
      auto const device = present ? present->device() : draw<Ptr<SmbusDevice>>();
      unsigned const n = below(1000);
      return owner.omekDescIs(name, device, OrlimAccelId(n % 128), SmbusId(n % 97),
                              SmbusDeviceId(n % 256), SmbusAddrSize(n % 3), n % 2 == 0,
                              SmbusDelay(n % 4), SmbusDelay(n % 5), n % 7 < 3, SmbusTimeout(n % 4),
                              OrlimAgentId(n % 251));
    } else {
      return (owner.*A::set)(name);
    }
  }

  /// Few keys, so that changes meet. A long name makes an output fill up in mid-pass.
  template <class Key>
  Key drawKey() {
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
    } else {
      return static_cast<Value>(below(2) == 0 ? below(2) : static_cast<unsigned>(random_()));
    }
  }

  Kiv::String8 drawText() {
    constexpr unsigned pieceBytes = 32731;
    std::array const lengths{0U, below(20), below(20), pieceBytes - 1 + below(3),
                             below(longestText_ + 1)};
    std::string text(std::min(lengths[below(5)], longestText_), static_cast<char>(random_()));
    for (std::size_t i = 0; i < text.size(); i += 997) text[i] = static_cast<char>(random_());
    return text;
  }

  /// Null, a new entity without an owner, or one that is or was in the world.
  template <class T>
  Ptr<T> drawEntity() {
    if (below(8) == 0) return nullptr;
    std::size_t const start = below(static_cast<unsigned>(remembered_.size()));
    for (std::size_t i = 0; i < remembered_.size() && below(16) != 0; ++i) {
      if (auto known = Kiv::dynamicPtrCast<T>(remembered_[(start + i) % remembered_.size()]))
        return known;
    }
    if constexpr (std::is_constructible_v<T, Kiv::Name>) {
      auto fresh = Kiv::make<T>(drawKey<Kiv::Name>());
      remember(fresh);
      return fresh;
    }
    return nullptr;
  }

  void remember(Ptr<Kiv::Entity> entity) {
    remembered_[below(static_cast<unsigned>(remembered_.size()))] = std::move(entity);
  }

  World world_;
  std::mt19937 random_;
  unsigned longestText_;
  std::array<Ptr<Kiv::Entity>, 12> remembered_;
};

Churn::Churn(World const& world, unsigned seed, unsigned longestText)
    : changer_(std::make_unique<Changer>(world, seed, longestText)) {}

Churn::~Churn() = default;

void Churn::mayChangeIs(std::function<bool(std::string const&)> mayChange) {
  changer_->mayChange = std::move(mayChange);
}

void Churn::change(int times) {
  while (times-- > 0) changer_->change();
}

unsigned Churn::below(unsigned limit) { return changer_->below(limit); }

}  // namespace TestSupport
