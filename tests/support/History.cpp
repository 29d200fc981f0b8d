#include <kiv/log/Demuxer.h>
#include <kiv/log/EntityAdapter.h>
#include <morlex/model/AllAttr.h>
#include <support/Comparison.h>
#include <support/History.h>
#include <support/World.h>

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <typeinfo>
#include <unordered_map>

namespace TestSupport {
namespace {

using namespace Hardware::Morlex;
using Descriptor = SmbusOmek::OmekDesc;
using Kiv::Ptr;

/// What a slot holds when its entity or its key is not there.
constexpr std::string_view nothing = "nothing";
/// What a reference to no entity holds.
constexpr std::string_view none = "none";
/// What no end holds: a value that the history does not know.
constexpr std::string_view unknown = "(not known)";

struct Slot {
  std::string path;
  std::string value;
  /// The attribute's type and name.
  char const* type;
  char const* attribute;
  /// The entity that the slot leads to, if any.
  Kiv::Entity const* place = nullptr;
  /// The entity whose attribute it is, and for a member its key as the path shows it.
  Kiv::Entity const* of = nullptr;
  std::string key;
  /// Whether it holds what a new entity of its type holds there, so that an end that has just
  /// made the entity may hold it without having had any write.
  bool isInitial = false;

  std::string attributeName() const { return std::string(type) + "::" + attribute; }
};

/// Every slot of one world, by path.
using Slots = std::vector<Slot>;

std::string shownText(Kiv::String8 const& text) {
  // The churn draws every 997th byte afresh, and stamps the first few.
  std::string_view const bytes = text.view();
  std::uint32_t hash = 2166136261U;
  auto const mix = [&](char byte) { hash = (hash ^ static_cast<std::uint8_t>(byte)) * 16777619U; };
  for (std::size_t i = 0; i < bytes.size() && i < 16; ++i) mix(bytes[i]);
  for (std::size_t i = 0; i < bytes.size(); i += 997) mix(bytes[i]);
  for (std::size_t i = bytes.size() > 16 ? bytes.size() - 16 : 0; i < bytes.size(); ++i) {
    mix(bytes[i]);
  }
  std::string shown = "a text of " + std::to_string(bytes.size()) + " bytes";
  if (bytes.empty()) return shown;
  std::array<char, 12> digits{};
  std::snprintf(digits.data(), digits.size(), " #%08x", hash);
  return shown + digits.data();
}

/// One id of an entity: on which link, whether the peer there chose it, and the id.
struct LinkId {
  /// The same at both ends of the link: the two nonces of its greetings, in either order.
  std::uint64_t link;
  bool peers;
  std::uint64_t id;
  /// Whether the two are one entity's id on one link, each chosen by the other's peer.
  bool matches(LinkId const& other) const {
    return link == other.link && id == other.id && peers != other.peers;
  }
};

/// The ids of `entity` on the links that stand. The two ends of a link name an entity by one id
/// there; another link may use the same number for another entity.
std::vector<LinkId> idsOf(Kiv::Entity const& entity) {
  std::vector<LinkId> ids;
  auto const* const logged = dynamic_cast<Kiv::LoggedEntity const*>(&entity);
  if (!logged) return ids;
  for (auto const* each = logged->firstStreamAdapter(); each; each = each->nextOfEntity()) {
    if (each->has(Kiv::StreamAdapter::dormant) || !each->entityId().isValid()) continue;
    Kiv::NboAttrLog::Demuxer const* const demuxer = each->streamDemuxer();
    std::uint64_t const link = demuxer ? demuxer->ownNonce() ^ demuxer->peerNonce() : 0;
    ids.push_back({link, each->hasUnifiedEntityId(), each->entityId().value()});
  }
  return ids;
}

/// The ids of `entity` on the links that hold it, each as the link, named by the nonce of its
/// upstream end, and the id: the same for the entity and its image at the other end of the link.
/// The two ends of a link choose their ids from halves of their own, so the id alone tells which.
using WireName = std::pair<std::uint64_t, std::uint64_t>;
/// Such an id, and whether the peer chose it: the peer announced the entity there.
struct WireId {
  WireName name;
  bool isPeers;
};
std::vector<WireId> wireIdsOf(Kiv::Entity const& entity) {
  std::vector<WireId> ids;
  auto const* const logged = dynamic_cast<Kiv::LoggedEntity const*>(&entity);
  if (!logged) return ids;
  for (auto const* each = logged->firstStreamAdapter(); each; each = each->nextOfEntity()) {
    Kiv::NboAttrLog::Demuxer const* const demuxer = each->streamDemuxer();
    if (!demuxer || !each->entityId().isValid()) continue;
    bool const isUpstream = demuxer->out()->arbiter().isUpstream();
    ids.push_back(
        {{isUpstream ? demuxer->ownNonce() : demuxer->peerNonce(), each->entityId().value()},
         each->hasUnifiedEntityId()});
  }
  return ids;
}

/// The ids that an end keeps of `entity` from links that fell, by which a next link names it to
/// the peer, and so carries what was written to it to the entity that the peer held under them.
std::vector<WireName> keptNamesOf(Kiv::Entity const& entity) {
  std::vector<WireName> names;
  auto const* const logged = dynamic_cast<Kiv::LoggedEntity const*>(&entity);
  if (!logged) return names;
  for (auto const* each = logged->firstStreamAdapter(); each; each = each->nextOfEntity()) {
    if (each->has(Kiv::StreamAdapter::dormant) && each->formerId().isValid()) {
      names.emplace_back(each->lineageToken(), each->formerId().value());
    }
  }
  return names;
}

/// Whether peers announced `entity` to this end on every link that holds it, or held it before
/// it fell, and there is one: the peers arbitrate it there, and this end arbitrates it nowhere.
bool isAnnouncedByPeersAlone(Kiv::Entity const& entity) {
  auto const* const logged = dynamic_cast<Kiv::LoggedEntity const*>(&entity);
  if (!logged) return false;
  bool announced = false;
  for (auto const* each = logged->firstStreamAdapter(); each; each = each->nextOfEntity()) {
    if (!each->entityId().isValid()) continue;
    if (!each->hasUnifiedEntityId()) return false;
    announced = true;
  }
  return announced;
}

/// An orphan as a survey finds it: what nothing in the world owns.
struct Found {
  Kiv::Entity const* entity;
  std::string type;
  std::string name;
  /// Its ids on the links that stand.
  std::vector<LinkId> ids;
};

/// The names that the ledger gives the entities that nothing owns, which no path that all ends
/// share names: the same for an orphan and its images at the other ends, and another for each
/// orphan, though many have one type and one name. An end keeps the name of what it still holds
/// from one survey to the next, and of what its churn holds while no way reaches it. What it
/// finds anew it made itself, and has a name of its own, or it is an image of an orphan of a
/// neighbour's, or the neighbour's image of it: the two have one id on the link between them,
/// which the one that announced it there chose. Neighbours are two ends that a link joins.
class OrphanNames {
 public:
  /// `joined[i][j]` tells whether a link joins ends i and j. With `byName`, an orphan that an end
  /// finds anew and did not make, and that shares no id with another, is an image of the latest of
  /// its type and name that another end holds.
  OrphanNames(std::vector<std::vector<bool>> joined, bool byName)
      : held_(joined.size()),
        kept_(joined.size()),
        made_(joined.size()),
        joined_(std::move(joined)),
        byName_(byName) {}

  /// End `end` has made `entity`, which no other end has yet.
  void made(unsigned end, Ptr<Kiv::Entity> entity) { made_.at(end).push_back(std::move(entity)); }
  /// Whether two values are one, where each may name an orphan by a name that has since become one
  /// with another.
  bool isSame(std::string const& one, std::string const& other) const {
    return one == other || canonicalValue(one) == canonicalValue(other);
  }
  std::string canonicalValue(std::string const& value) const {
    constexpr std::string_view orphan = "the orphan #";
    if (!value.starts_with(orphan)) return value;
    std::size_t const end = value.find('<', orphan.size());
    if (end == std::string::npos) return value;
    unsigned const number =
        static_cast<unsigned>(std::stoul(value.substr(orphan.size(), end - orphan.size())));
    if (number >= parents_.size()) return value;
    return std::string(orphan) + std::to_string(canonical(number)) + value.substr(end);
  }
  /// How many times two names have become one.
  std::size_t unions() const { return unions_; }
  /// `refresh(end)` names what end `end` holds now, without a look.
  void refreshIs(std::function<void(unsigned)> refresh) { refresh_ = std::move(refresh); }
  void surveyBegins(unsigned end) {
    end_ = end;
    now_.clear();
  }

  std::string nameOf(Found const& found) {
    std::optional<unsigned> number;
    auto const at = held_[end_].find(found.entity);
    auto const* const logged = dynamic_cast<Kiv::LoggedEntity const*>(found.entity);
    bool const idsAllGone = at != held_[end_].end() && !at->second.ids.empty() && logged &&
                            !logged->firstStreamAdapter();
    // An orphan that links named at the last look and that now has no adapter at all, standing or
    // kept for a fallen link, was released on every link, or let go of with its lineage: no record
    // can join it to another image any more, and the entity that joined it to a neighbour's may
    // have died there. It is an entity of its own from now on, or one with an image that it shares
    // an id with. Else two images that a maker joined while it lived would stay one name after it
    // died, and a neighbour's new image of one of them would be taken for a divergence.
    if (idsAllGone) {
      number = sharesIdWith(found);
      if (!number) number = named(found);
    } else if (at != held_[end_].end()) {
      number = at->second.number;
      // A link may have joined it since to an image that a neighbour named apart, as where the
      // neighbour kept its object while this end's was out of its sight: they are one.
      if (std::optional<unsigned> const image = sharesIdWith(found)) {
        number = unite(*number, *image);
      }
    } else if (auto const made =
                   std::ranges::find(made_[end_], found.entity, &Ptr<Kiv::Entity>::get);
               made != made_[end_].end()) {
      made_[end_].erase(made);
      number = named(found);
    } else {
      number = matched(found);
      if (!number && refresh_ && !isRefreshing_) {
        // A neighbour may have had the orphan, or its image, since it last looked.
        // What this end has found so far, they see too.
        unsigned const end = end_;
        outerEnd_ = end;
        outer_ = std::exchange(now_, {});
        isRefreshing_ = true;
        for (unsigned other = 0; other < held_.size(); ++other) {
          if (joined_[end][other]) refresh_(other);
        }
        isRefreshing_ = false;
        end_ = end;
        now_ = std::exchange(outer_, {});
        number = matched(found);
      }
      if (!number) number = named(found);
    }
    now_[found.entity] = {*number, found.ids};
    return "#" + std::to_string(canonical(*number)) + "<" + found.name + ">";
  }

  /// The survey of the end is done, and `found` holds every entity that it found. They are held
  /// until the next survey of the end, so that no other entity takes the place in memory of one
  /// that the end let go of meanwhile.
  void surveyEnds(std::vector<Ptr<Kiv::Entity>> found) {
    held_[end_] = std::move(now_);
    std::swap(kept_.at(end_), found);
  }

 private:
  struct Held {
    unsigned number;
    std::vector<LinkId> ids;
  };
  struct Named {
    std::string type;
    std::string name;
  };

  unsigned named(Found const& found) {
    names_.push_back({found.type, found.name});
    parents_.push_back(static_cast<unsigned>(parents_.size()));
    return static_cast<unsigned>(names_.size() - 1);
  }

  /// The name that `number` has become one with, or itself.
  unsigned canonical(unsigned number) const {
    while (parents_[number] != number) number = parents_[number];
    return number;
  }
  unsigned unite(unsigned one, unsigned other) {
    unsigned const first = std::min(canonical(one), canonical(other));
    if (canonical(one) != canonical(other)) ++unions_;
    parents_[canonical(one)] = first;
    parents_[canonical(other)] = first;
    return first;
  }

  /// Whether this end holds the orphan numbered `number` as another entity.
  bool isHeldHere(unsigned number) const {
    return std::ranges::any_of(
        now_, [&](auto const& each) { return canonical(each.second.number) == canonical(number); });
  }

  /// The name of the orphan of a neighbour that `found` is an image of, or that is an image of it.
  /// Ends that had no sight of each other's may have named one entity twice, as two ends that are
  /// no neighbours name what the end between them has not looked at yet: an image that shares ids
  /// with both makes the names one.
  std::optional<unsigned> matched(Found const& found) {
    if (std::optional<unsigned> const match = sharesIdWith(found)) return match;
    if (!byName_) return std::nullopt;
    std::optional<unsigned> latest;
    for (unsigned other = 0; other < held_.size(); ++other) {
      if (other == end_) continue;
      for (auto const& [entity, held] : held_[other]) {
        Named const& named = names_[held.number];
        if (named.type == found.type && named.name == found.name && !isHeldHere(held.number)) {
          latest = std::max(latest.value_or(0), held.number);
        }
      }
    }
    return latest;
  }

  /// The name of the orphan of a neighbour that shares an id with `found` on a link that stands.
  std::optional<unsigned> sharesIdWith(Found const& found) {
    std::optional<unsigned> match;
    for (unsigned other = 0; other < held_.size(); ++other) {
      // Only a link between them gives two ends one id.
      if (!joined_[end_][other]) continue;
      std::map<Kiv::Entity const*, Held> const* known = &held_[other];
      std::map<Kiv::Entity const*, Held> withOuter;
      if (isRefreshing_ && other == outerEnd_) {
        withOuter = held_[other];
        withOuter.insert(outer_.begin(), outer_.end());
        known = &withOuter;
      }
      for (auto const& [entity, held] : *known) {
        Named const& named = names_[held.number];
        if (named.type != found.type || named.name != found.name || isHeldHere(held.number)) {
          continue;
        }
        // As the links stand now: the other may have come onto one since its end looked.
        std::vector<LinkId> const ids = idsOf(*entity);
        bool const sharesId = std::ranges::any_of(found.ids, [&](LinkId const& id) {
          return std::ranges::any_of(ids, [&](LinkId const& other) { return id.matches(other); });
        });
        if (!sharesId) continue;
        match = match ? unite(*match, held.number) : canonical(held.number);
      }
    }
    return match;
  }

  /// By end, the orphans of its last survey.
  std::vector<std::map<Kiv::Entity const*, Held>> held_;
  std::vector<std::vector<Ptr<Kiv::Entity>>> kept_;
  /// By end, what it made that no survey has found yet. It is held, so that no other entity
  /// takes its place in memory in the meantime.
  std::vector<std::vector<Ptr<Kiv::Entity>>> made_;
  std::vector<std::vector<bool>> joined_;
  std::vector<Named> names_;
  std::vector<unsigned> parents_;
  std::size_t unions_ = 0;
  bool byName_;
  std::function<void(unsigned)> refresh_;
  bool isRefreshing_ = false;
  /// While it refreshes its neighbours, the end that asked, and what its survey has found so far.
  unsigned outerEnd_ = 0;
  std::map<Kiv::Entity const*, Held> outer_;
  unsigned end_ = 0;
  std::map<Kiv::Entity const*, Held> now_;
};

/// Calls `visit` with `entity` as its own type, if that is `T` or a type that `T` reaches.
template <class T = CellConfig, class Visit>
bool withTypeOf(Ptr<Kiv::Entity> const& entity, Visit const& visit) {
  if (Ptr<T> const typed = Kiv::dynamicPtrCast<T>(entity)) {
    visit(typed);
    return true;
  }
  if constexpr (std::is_same_v<T, CellConfig>) {
    if (withTypeOf<CellStatus>(entity, visit)) return true;
  }
  bool found = false;
  if constexpr (requires { typename T::Attr; }) {
    T::Attr::Published::forEach([&]<class A>(A) {
      if constexpr (requires { typename A::Value::Element; }) {
        found = found || withTypeOf<typename A::Value::Element>(entity, visit);
      }
    });
  } else if constexpr (std::is_same_v<T, Descriptor>) {
    found = withTypeOf<typename decltype(std::declval<T>().device())::Element>(entity, visit);
  }
  return found;
}

/// How the sort of an end's last survey ordered its slots, and their paths in the order in which
/// the survey found them. A survey that finds the same paths in the same order sorts them alike,
/// ties included, as every comparison of the sort comes out the same: it takes the order from here.
class PathOrder {
 public:
  /// Sorts `slots` by path, as `std::ranges::sort(slots, {}, &Slot::path)` does.
  void sort(Slots& slots) {
    if (!isFor(slots)) {
      struct Entry {
        std::string_view path;
        std::size_t at;
      };
      std::vector<Entry> entries;
      entries.reserve(slots.size());
      for (Slot const& slot : slots) entries.push_back({slot.path, entries.size()});
      std::ranges::sort(entries, {}, &Entry::path);
      paths_.clear();
      ends_.clear();
      order_.clear();
      for (Slot const& slot : slots) {
        paths_ += slot.path;
        ends_.push_back(paths_.size());
      }
      for (Entry const& entry : entries) order_.push_back(entry.at);
    }
    Slots sorted;
    sorted.reserve(slots.size());
    for (std::size_t const at : order_) sorted.push_back(std::move(slots[at]));
    slots = std::move(sorted);
  }

 private:
  bool isFor(Slots const& slots) const {
    if (slots.size() != ends_.size()) return false;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (std::string_view(paths_).substr(begin, ends_[i] - begin) != slots[i].path) return false;
      begin = ends_[i];
    }
    return true;
  }

  /// The paths one after the other, and where each ends.
  std::string paths_;
  std::vector<std::size_t> ends_;
  /// For each place in the sorted order, the slot's place in the order found.
  std::vector<std::size_t> order_;
};

/// Every slot that the roots reach, through every attribute that the schema publishes and a
/// descriptor's bus parameters and device. The slots of an owned entity lie under its owner's
/// collection, and those of an orphan under the orphan's own name, however many ways reach it.
///
/// A survey goes through the world twice: first only along what leads to entities, to find and
/// name the orphans, and then along every slot, to note them. Each pass builds the path of the
/// slot at hand in one buffer, which it extends and cuts back on the way.
class Survey {
 public:
  /// `keepsakes` are what the end's churn holds, whatever the world holds of it. `orders` are
  /// those of the end's last survey, for `slots` and `unseen`.
  Survey(World const& world, OrphanNames& names, unsigned end,
         std::vector<Ptr<Kiv::Entity>> const& keepsakes, std::array<PathOrder, 2>* orders,
         bool namesOnly = false) {
    names.surveyBegins(end);
    own(world.config, World::rootNames[0]);
    own(world.status, World::rootNames[1]);
    own(world.allConfig, World::rootNames[2]);
    own(world.allStatus, World::rootNames[3]);
    // First what the world's roots reach, then what each orphan that they reach reaches in
    // turn, once it has a name.
    std::vector<std::function<void()>> visits{
        [&] { visitAt(world.config, World::rootNames[0]); },
        [&] { visitAt(world.status, World::rootNames[1]); },
        [&] { visitAt(world.allConfig, World::rootNames[2]); },
        [&] { visitAt(world.allStatus, World::rootNames[3]); }};
    isReaching_ = true;
    for (auto const& each : visits) each();
    std::vector<std::function<void()>> keptVisits;
    auto const nameFound = [&](bool isInTheWorld) {
      while (!found_.empty()) {
        std::vector<Kiv::Entity const*> const batch = std::exchange(order_, {});
        std::unordered_map<Kiv::Entity const*, Orphan> found = std::exchange(found_, {});
        for (Kiv::Entity const* entity : batch) {
          Orphan& orphan = found.at(entity);
          std::string const name = names.nameOf(orphan.found);
          orphanAt_.emplace(entity, name);
          // What it owns lies under its name; it is no one's itself.
          orphan.own(name);
          ownedAt_.erase(entity);
          (isInTheWorld ? visits : keptVisits).push_back([visit = orphan.visit, name] {
            visit(name);
          });
        }
        for (Kiv::Entity const* entity : batch) found.at(entity).visit(orphanAt_.at(entity));
      }
    };
    nameFound(true);
    // What only the churn holds has no slots, but keeps its name, so that it has it still if
    // the churn puts it back.
    for (Ptr<Kiv::Entity> const& each : keepsakes) {
      if (each) withTypeOf(each, [&](auto const& typed) { reach(typed, false); });
    }
    nameFound(false);
    names.surveyEnds(std::move(kept_));
    if (namesOnly) return;
    isReaching_ = false;
    slots.reserve(expectedSlots());
    for (auto const& each : visits) each();
    std::array<PathOrder, 2> fresh;
    std::array<PathOrder, 2>& order = orders ? *orders : fresh;
    order[0].sort(slots);
    std::swap(slots, unseen);
    for (auto const& each : keptVisits) each();
    std::swap(slots, unseen);
    order[1].sort(unseen);
    expectedSlots() = std::max(expectedSlots(), slots.size());
  }

  Slots slots;
  /// The slots of the orphans that only the churn holds: no end sees them, but the end's host
  /// may write them, and a write there is a write all the same once the churn puts it back.
  Slots unseen;

 private:
  /// An orphan that the survey has reached, and not named yet.
  struct Orphan {
    Found found;
    std::function<void(std::string const&)> own;
    std::function<void(std::string const&)> visit;
  };

  /// The most slots that a survey has found so far, to make room for them at once.
  static std::size_t& expectedSlots() {
    static std::size_t expected = 0;
    return expected;
  }

  /// Adds a member's step to `path`, as `keyed` shows it.
  static void appendKeyed(std::string& path, char const* attribute, unsigned key) {
    path += '/';
    path += attribute;
    path += History::keyShown(key);
  }
  static void appendKeyed(std::string& path, char const* attribute, Kiv::String8 const& key) {
    path += '/';
    path += attribute;
    // As `History::keyShown`, without a string of its own.
    std::string_view const text = key.view();
    path += '[';
    if (text.size() <= 40) {
      path += text;
    } else {
      path += text.substr(0, 4);
      path += "..(";
      path += std::to_string(text.size());
      path += " bytes)..";
      path += text.substr(text.size() - 4);
    }
    path += ']';
  }

  /// Notes where each owned entity is owned.
  template <class T>
  void own(Ptr<T> const& entity, std::string_view path) {
    ownPath_.assign(path);
    ownHere(entity);
  }

  /// As `own`, for the entity at `ownPath_`.
  template <class T>
  void ownHere(Ptr<T> const& entity) {
    if (ownedAt_.try_emplace(entity.get(), ownPath_).second) kept_.emplace_back(entity);
    if constexpr (requires { typename T::Attr; }) {
      T::Attr::Published::forEach([&]<class A>(A) {
        if constexpr (A::kind == Model::Kind::owned) {
          T const& owner = *entity;
          std::size_t const mark = ownPath_.size();
          for (auto const& member : owner.*A::field) {
            appendKeyed(ownPath_, A::name, member->fwkKey());
            ownHere((owner.*A::get)(member->fwkKey()));
            ownPath_.resize(mark);
          }
        }
      });
    }
  }

  template <class T>
  std::string shown(T const& value) const {
    if constexpr (std::is_same_v<T, Kiv::String8>) {
      return shownText(value);
    } else if constexpr (requires { typename T::Element; }) {
      if (!value) return std::string(none);
      if (auto const at = ownedAt_.find(value.get()); at != ownedAt_.end()) {
        return "the one at " + at->second;
      }
      auto const at = orphanAt_.find(value.get());
      return "the orphan " + (at != orphanAt_.end() ? at->second : "<unnamed>");
    } else if constexpr (requires { value.value(); }) {
      return std::to_string(value.value());
    } else {
      return std::to_string(static_cast<std::uint64_t>(value));
    }
  }

  /// Notes the slot at `path_`.
  void note(std::string value, char const* type, char const* attribute, Kiv::Entity const* place,
            Kiv::Entity const* of, std::string key = {}) {
    slots.push_back({path_, std::move(value), type, attribute, place, of, std::move(key)});
  }

  template <class T>
  static Kiv::Entity const* placeOf(T const& value) {
    if constexpr (requires { typename T::Element; }) {
      return value.get();
    } else {
      return nullptr;
    }
  }

  /// Visits the entity that the slot at `path_` leads to, if its slots lie there: it is owned
  /// there. An orphan is visited under its own name, once it has one. Without `isHere`, the
  /// survey came to it by no slot, and visits nothing.
  template <class T>
  void reach(Ptr<T> const& entity, bool isHere) {
    if (!entity) return;
    if (auto const at = ownedAt_.find(entity.get()); at != ownedAt_.end()) {
      if (isHere && at->second == path_) visit(entity);
      return;
    }
    if (!isReaching_ || orphanAt_.contains(entity.get())) return;
    // One that an owner holds lies under its owner, however the survey came to it first: the
    // owner is what the survey has found, and names if it is no one's itself.
    if (Ptr<Kiv::Entity> const owner = entity->parent();
        owner && withTypeOf(owner, [&](auto const& typed) { reach(typed, false); })) {
      return;
    }
    auto [at, isNew] = found_.try_emplace(entity.get());
    Orphan& orphan = at->second;
    if (!isNew) return;
    order_.push_back(entity.get());
    kept_.emplace_back(entity);
    orphan.found.entity = entity.get();
    orphan.found.type = typeid(T).name();
    orphan.found.name = shortened(entity->name());
    orphan.found.ids = idsOf(*entity);
    orphan.own = [this, entity](std::string const& name) { own(entity, name); };
    orphan.visit = [this, entity](std::string const& name) { visitAt(entity, name); };
  }

  template <class T>
  void visitAt(Ptr<T> const& entity, std::string_view path) {
    path_.assign(path);
    visit(entity);
  }

  /// Visits the entity at `path_`.
  template <class T>
  void visit(Ptr<T> const& entity) {
    if (!entity || std::ranges::find(onTheWay_, entity.get()) != onTheWay_.end()) return;
    onTheWay_.push_back(entity.get());
    if constexpr (requires { typename T::Attr; }) {
      T::Attr::Published::forEach([&]<class A>(A) { visitAttribute<A>(*entity); });
    } else if constexpr (std::is_same_v<T, Descriptor>) {
      std::size_t const mark = path_.size();
      if (!isReaching_) {
        std::apply(
            [&](auto const&... parameter) {
              ((path_ += '/', path_ += Descriptor::attributeName(parameter.id),
                note(shown((entity.get()->*parameter.get)()), "OmekDesc",
                     Descriptor::attributeName(parameter.id), nullptr, entity.get()),
                path_.resize(mark)),
               ...);
            },
            SmbusOmek::busParameters);
      }
      char const* const device = Descriptor::attributeName(Descriptor::deviceAttrId);
      path_ += '/';
      path_ += device;
      if (!isReaching_) {
        note(shown(entity->device()), "OmekDesc", device, entity->device().get(), entity.get());
      }
      reach(entity->device(), true);
      path_.resize(mark);
    }
    onTheWay_.pop_back();
  }

  /// While the survey only reaches, it passes by what leads to no entity.
  template <class A, class T>
  void visitAttribute(T const& entity) {
    std::size_t const mark = path_.size();
    if constexpr (Model::CollectionAttribute<A>) {
      constexpr bool leads = requires { typename A::Value::Element; };
      if (!leads && isReaching_) return;
      for (auto const& member : entity.*A::field) {
        appendKeyed(path_, A::name, member->fwkKey());
        auto const value = (entity.*A::get)(member->fwkKey());
        if (!isReaching_) {
          std::size_t const key = mark + 1 + std::char_traits<char>::length(A::name);
          note(shown(value), T::Attr::shortName, A::name, placeOf(value), &entity,
               path_.substr(key));
        }
        if constexpr (leads) reach(value, true);
        path_.resize(mark);
      }
    } else {
      constexpr bool leads = A::kind == Model::Kind::reference;
      if (!leads && isReaching_) return;
      auto const value = (entity.*A::get)();
      path_ += '/';
      path_ += A::name;
      if (!isReaching_) {
        std::string shownValue = shown(value);
        bool const isInitial = shownValue == initialOf<T, A>();
        note(std::move(shownValue), T::Attr::shortName, A::name, placeOf(value), &entity);
        if (isInitial) slots.back().isInitial = true;
      }
      if constexpr (leads) reach(value, true);
      path_.resize(mark);
    }
  }

  /// What a new entity of type `T` holds in attribute `A`, as shown; empty where the survey cannot
  /// make one.
  template <class T, class A>
  std::string const& initialOf() const {
    static std::string const initial = [this] {
      if constexpr (std::is_constructible_v<T, Kiv::Name>) {
        Ptr<T> const fresh = Kiv::make<T>(Kiv::Name("fresh"));
        return shown((*fresh.*A::get)());
      } else {
        return std::string();
      }
    }();
    return initial;
  }

  std::unordered_map<Kiv::Entity const*, std::string> ownedAt_;
  std::unordered_map<Kiv::Entity const*, std::string> orphanAt_;
  /// The entities that the visit at hand is within, outermost first.
  std::vector<Kiv::Entity const*> onTheWay_;
  bool isReaching_ = false;
  std::unordered_map<Kiv::Entity const*, Orphan> found_;
  /// The orphans of `found_` in the order in which the survey reached them.
  std::vector<Kiv::Entity const*> order_;
  std::vector<Ptr<Kiv::Entity>> kept_;
  /// The path of the slot, or of the entity, that the survey is at.
  std::string path_;
  /// The same for `own`.
  std::string ownPath_;
};

/// The slots whose values differ between `before` and `after`, each with its value in `after`.
/// Where two sorted surveys stand as they are gone through side by side: below zero where `old`
/// comes first, or alone, above zero where `now` does, and zero where both have the path.
int sideBySide(Slots const& before, Slots::const_iterator old, Slots const& after,
               Slots::const_iterator now) {
  if (old == before.end()) return 1;
  if (now == after.end()) return -1;
  return old->path.compare(now->path);
}

Slots changes(Slots const& before, Slots const& after) {
  Slots changed;
  auto old = before.begin();
  auto now = after.begin();
  while (old != before.end() || now != after.end()) {
    int const order = sideBySide(before, old, after, now);
    if (order < 0) {
      changed.push_back(*old);
      changed.back().value = nothing;
      changed.back().place = nullptr;
      ++old;
    } else if (order > 0) {
      changed.push_back(*now++);
    } else {
      if (old->value != now->value) changed.push_back(*now);
      ++old;
      ++now;
    }
  }
  return changed;
}

/// The slots of `after` under one of `written`, places that lead to another entity than in
/// `before`, that `changed` does not hold. An end that puts an entity in a place writes all that
/// lies there, be it what another entity held.
Slots renewed(Slots const& before, Slots const& after, Slots const& changed,
              std::vector<std::string> const& written) {
  // Only a place written may be renewed.
  if (written.empty()) return {};
  std::set<std::string> places;
  auto old = before.begin();
  for (Slot const& now : after) {
    while (old != before.end() && old->path < now.path) ++old;
    bool const isSame = old != before.end() && old->path == now.path;
    if (isSame && old->place != now.place && old->place && now.place &&
        std::ranges::find(written, now.path) != written.end()) {
      places.insert(now.path);
    }
  }
  Slots slots;
  if (places.empty()) return slots;
  std::set<std::string> done;
  for (Slot const& each : changed) done.insert(each.path);
  for (Slot const& now : after) {
    if (done.contains(now.path)) continue;
    for (std::size_t at = 0; (at = now.path.find('/', at + 1)) != std::string::npos;) {
      if (places.contains(now.path.substr(0, at))) {
        slots.push_back(now);
        break;
      }
    }
  }
  return slots;
}

/// The places that lead to another entity in `after` than in `before`, or to none where they led
/// to one, or to one where they led to none.
std::vector<std::string> placesWritten(Slots const& before, Slots const& after) {
  std::vector<std::string> places;
  auto old = before.begin();
  auto now = after.begin();
  while (old != before.end() || now != after.end()) {
    int const order = sideBySide(before, old, after, now);
    if (order < 0) {
      if (old->place) places.push_back(old->path);
      ++old;
    } else if (order > 0) {
      if (now->place) places.push_back(now->path);
      ++now;
    } else {
      if (old->place != now->place) places.push_back(now->path);
      ++old;
      ++now;
    }
  }
  return places;
}

}  // namespace

class History::Books {
 public:
  /// By the attribute that a write sets, where the model derives other values from it: how far
  /// above the entity written each lies, and its attribute.
  using Derivations = std::map<std::string, std::set<std::pair<unsigned, std::string>>>;

  Books(std::vector<World> worlds, std::vector<Hop> const& hops, bool linksStandIn)
      : worlds_(std::move(worlds)),
        towards_(waysThrough(worlds_.size(), hops)),
        names_(joinedBy(worlds_.size(), hops), linksStandIn),
        linksStandIn_(linksStandIn),
        writes_(worlds_.size()) {
    if (!isProbing()) {
      derived_ = modelsDerivations().rules;
      derivedValues_ = modelsDerivations().values;
    }
    names_.refreshIs([this](unsigned end) {
      Survey(worlds_.at(end), names_, end, keepsakesOf(end), nullptr, true);
    });
    for (unsigned end = 0; end < worlds_.size(); ++end) {
      seen_.push_back(Survey(worlds_[end], names_, end, {}, &ordersOf(end)).slots);
    }
    settle();
  }

  void look(unsigned end) {
    Survey survey(worlds_.at(end), names_, end, keepsakesOf(end), &ordersOf(end));
    Slots now = std::move(survey.slots);
    unseen_.resize(worlds_.size());
    Slots const unseenBefore = std::exchange(unseen_[end], std::move(survey.unseen));
    identify(end, now, unseen_[end], true);
    noteFormerlyOwned(end, now);
    Slots const changed = changes(seen_[end], now);
    // A value that the model derives from one that arrived, the end's model wrote after it, as
    // it writes it after each write of the host's (see `writeWhatTheModelDerives`), even where it
    // stands: where it arbitrates, the end sends it again all the same, and passes it on to its
    // other links. Where peers announced the entity on every link, they arbitrate it and send
    // their own values after what arrived: the end holds what its model made of it until those
    // come, unless it held a write of its own there that the arbiter had not acknowledged, which
    // its model has just written over, and which it then sends again as it now stands. The ledger
    // cannot tell the two apart, and takes it as a write that may only have been held (see
    // `Write::mayBeHeld`). An end that arbitrates it on one link and not on another may have had
    // what arrived from either, and the ledger takes it as a write.
    std::set<std::string> const derived = derivedFrom(changed);
    NothingNew const nothingNew(*this, end, seen_[end], unseenBefore);
    for (Slot const& slot : changed) {
      if (derived.contains(slot.path)) continue;
      if (returnsAlone(end, slot, unseenBefore)) {
        add(lineOf(slot), end, slot);
        continue;
      }
      if (nothingNew(slot)) continue;
      if (Slot const* const held = modelsOwnAnswer(end, slot, now)) {
        add(lineOf(slot), end, slot.value, !arbitrates(end, *held->of), held->of);
      } else {
        saw(end, slot);
      }
    }
    for (std::string const& path : derived) {
      if (Slot const* const slot = slotAt(now, path)) {
        add(lineOf(*slot), end, slot->value, !arbitrates(end, *slot->of), slot->of);
      }
    }
    // What a link brought to an entity that only the churn holds, the end has seen as it came.
    for (Slot const& slot : changes(unseenBefore, unseen_[end])) {
      if (!slotAt(now, slot.path) && !derived.contains(slot.path) &&
          slotAt(unseenBefore, slot.path)) {
        saw(end, slot);
      }
    }
    formerlyOwned_.clear();
    noteDeparted(end, seen_[end], unseenBefore, now, unseen_[end]);
    seen_[end] = std::move(now);
  }

  void writes(unsigned end, Kiv::Entity const& entity, char const* attribute, std::string key) {
    targets_.resize(worlds_.size());
    targets_.at(end) = Target{&entity, attribute, std::move(key)};
  }

  void wrote(unsigned end) {
    Survey survey(worlds_.at(end), names_, end, keepsakesOf(end), &ordersOf(end));
    Slots now = std::move(survey.slots);
    identify(end, now, survey.unseen, false);
    noteFormerlyOwned(end, now);
    Slots const changed = changes(seen_[end], now);
    std::optional<Target> target;
    if (end < targets_.size()) target = std::exchange(targets_[end], std::nullopt);
    // A write to an orphan that only the churn holds: the value goes to the links that still
    // carry the orphan, and is this end's write when the orphan comes back.
    unseen_.resize(worlds_.size());
    auto const before = [&](std::string const& path) {
      Slot const* const held = slotAt(unseen_[end], path);
      return held ? held : slotAt(seen_[end], path);
    };
    // What lies under the slot written, where that is a place, is written with it, as where the
    // roots reach it: all that the end holds there, where the place leads to another entity than
    // before, even what another entity held the same, and the absence of all that it no longer
    // holds there.
    std::vector<std::string> placesUnseen;
    for (Slots const* slots : {&unseen_[end], &survey.unseen}) {
      for (Slot const& slot : *slots) {
        if (target && target->is(&slot)) placesUnseen.push_back(slot.path);
      }
    }
    auto const placeAbove = [&](std::string const& path) -> std::string const* {
      auto const found = std::ranges::find_if(placesUnseen, [&](std::string const& place) {
        return path.size() > place.size() && path.starts_with(place) && path[place.size()] == '/';
      });
      return found == placesUnseen.end() ? nullptr : &*found;
    };
    auto const isPlain = [](Slot const& each) {
      return !each.place && each.value != none && !each.value.starts_with("the ");
    };
    for (Slot const& slot : survey.unseen) {
      if (!target) continue;
      Slot const* const was = before(slot.path);
      bool const differs = !was || was->value != slot.value;
      if (target->is(&slot)) {
        if (differs) {
          add(lineOf(slot), end, slot);
          lineOf(slot).writes.back().namedTheSlot = true;
        }
      } else if (std::string const* const place = placeAbove(slot.path)) {
        Slot const* const placeWas = before(*place);
        Slot const* const placeNow = slotAt(survey.unseen, *place);
        bool const renewed = !placeWas || !placeNow || placeWas->place != placeNow->place;
        if (differs || renewed) add(lineOf(slot), end, slot);
      } else if (differs && was && isPlain(*was) && isPlain(slot)) {
        // A value that the model changed with the write, as a group's presence follows its
        // members', in an orphan that only the churn holds: the write made it, as where the roots
        // reach it.
        add(lineOf(slot), end, slot);
      }
    }
    // A member of such an orphan that the write removed, and what lay under it.
    for (Slot const& slot : unseen_[end]) {
      if (target && (target->is(&slot) || placeAbove(slot.path)) &&
          !slotAt(survey.unseen, slot.path) && !slotAt(now, slot.path)) {
        add(lineOf(slot), end, std::string(nothing), false, slot.of);
        lineOf(slot).writes.back().namedTheSlot = target->is(&slot);
      }
    }
    Slots const unseenBefore = std::exchange(unseen_[end], std::move(survey.unseen));
    std::vector<std::string> places = placesWritten(seen_[end], now);
    if (target) {
      std::erase_if(places, [&](std::string const& place) {
        return !target->is(slotAt(now, place)) && !target->is(slotAt(seen_[end], place));
      });
    }
    // What lies under the slot written is written with it, as a descriptor's parameters are by
    // its owner. What changed elsewhere, such as the way a reference names an entity that an
    // owner took or let go of, or the slots of an orphan that an owner took, the end saw.
    std::vector<std::string> targets;
    for (Slots const* slots : {&seen_[end], &now}) {
      for (Slot const& slot : *slots) {
        if (target && target->is(&slot)) targets.push_back(slot.path + "/");
      }
    }
    // A value that the model changed with it, as a group's presence follows its members', the
    // write made too.
    auto const isModelsAnswer = [&](Slot const& slot) {
      Slot const* const before = slotAt(seen_[end], slot.path);
      return before && slotAt(now, slot.path) && isPlain(*before) && isPlain(slot);
    };
    auto const isWritten = [&](Slot const& slot) {
      return !target || target->is(&slot) || isModelsAnswer(slot) ||
             std::ranges::any_of(targets,
                                 [&](auto const& under) { return slot.path.starts_with(under); });
    };
    std::set<std::string> done;
    NothingNew const nothingNew(*this, end, seen_[end], unseenBefore);
    for (Slot const& slot : changed) {
      if (isWritten(slot)) {
        add(lineOf(slot), end, slot);
        lineOf(slot).writes.back().namedTheSlot = target && target->is(&slot);
      } else if (returnsAlone(end, slot, unseenBefore)) {
        add(lineOf(slot), end, slot);
      } else if (!nothingNew(slot)) {
        saw(end, slot);
      }
      done.insert(slot.path);
    }
    if (target) writeWhatTheModelDerives(end, *target, changed, now, isModelsAnswer, done);
    for (Slot const& slot : renewed(seen_[end], now, changed, places)) {
      add(lineOf(slot), end, slot);
      done.insert(slot.path);
    }
    // A place that leads elsewhere, or nowhere, holds nothing of what the end does not hold
    // there: a slot that another end wrote under it, unseen, crossed this write. The place itself
    // is written, even where the new entity looks as the old one did.
    for (std::string const& place : places) {
      if (done.insert(place).second) {
        auto const at = std::ranges::lower_bound(now, place, {}, &Slot::path);
        if (at != now.end() && at->path == place) add(lineOf(*at), end, *at);
      }
      std::string const under = place + "/";
      for (auto at = lines_.lower_bound(under); at != lines_.end() && at->first.starts_with(under);
           ++at) {
        if (done.contains(at->first) || valueAt(now, at->first) != nothing) continue;
        add(at->second, end, std::string(nothing));
      }
      placeWrites_.push_back({under, end, event_});
    }
    formerlyOwned_.clear();
    noteDeparted(end, seen_[end], unseenBefore, now, unseen_[end]);
    seen_[end] = std::move(now);
  }

  void eventIs(std::string event) { event_ = std::move(event); }

  void made(unsigned end, Ptr<Kiv::Entity> entity) { names_.made(end, std::move(entity)); }
  std::vector<Ptr<Kiv::Entity>> const& keepsakesOf(unsigned end) {
    keepsakes_.resize(worlds_.size());
    return keepsakes_.at(end);
  }

  /// See `PathOrder`.
  std::array<PathOrder, 2>& ordersOf(unsigned end) {
    orders_.resize(worlds_.size());
    return orders_.at(end);
  }

  void keepsakesAre(unsigned end, std::vector<Ptr<Kiv::Entity>> entities) {
    keepsakes_.resize(worlds_.size());
    keepsakes_.at(end) = std::move(entities);
  }

  std::string verdict() {
    // Again while a look makes names one, which an end that looked before it named apart.
    for (std::size_t unions = names_.unions() + 1; unions != names_.unions();) {
      unions = names_.unions();
      for (unsigned end = 0; end < worlds_.size(); ++end) look(end);
    }
    gather();
    std::vector<std::string> paths;
    for (Slots const& slots : seen_) {
      for (Slot const& slot : slots) paths.push_back(slot.path);
    }
    for (auto const& [path, line] : lines_) paths.push_back(path);
    std::ranges::sort(paths);
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());

    std::string faults;
    // What lies under a slot that is told of comes with it, and is only counted.
    std::string told = "\n";
    std::size_t under = 0;
    for (std::string const& path : paths) {
      std::string const fault = faultAt(path);
      if (path.starts_with(told + "/")) {
        under += fault.empty() ? 0 : 1;
        continue;
      }
      if (under != 0) faults += "    and so " + std::to_string(under) + " slots under it\n";
      under = 0;
      faults += fault;
      if (!fault.empty()) told = path;
    }
    if (under != 0) faults += "    and so " + std::to_string(under) + " slots under it\n";
    settle();
    return faults;
  }

  std::size_t recentWrites() const { return recentWrites_; }

  std::size_t largestWorld() const {
    std::size_t most = 0;
    for (Slots const& slots : seen_) most = std::max(most, slots.size());
    return most;
  }

  std::size_t crossed() const { return crossed_; }

  std::vector<std::map<std::string, unsigned>> const& writes() const { return writes_; }

 private:
  struct Write {
    /// Null for what the slot held at the last quiet point.
    std::optional<unsigned> end;
    std::string value;
    std::string event;
    /// The earlier writes to the slot that its end had seen.
    std::set<std::size_t> past;
    /// What an end's model derived of what arrived, where the end may only have held it: it may
    /// have given what the ends hold, but it is never lost, and it loses no write that it knew.
    bool mayBeHeld = false;
    /// The object written at its end, as `identify` numbers it, or 0.
    std::uint64_t entity = 0;
    /// The write's number among all writes, in the order made.
    std::uint64_t number = 0;
    /// Where it came from the line of another path of the same slot (see `gather`), that path.
    std::string filedUnder = {};
    /// The ids by which the links named the object as it was written, and those that its end kept
    /// of it from links that fell: each link carried the write to the entity that it names so at
    /// its other end, or a next link does.
    std::vector<WireName> names = {};
    /// For a reference, the object that it led to, as `identify` numbers it, or 0: a value names an
    /// owned entity by its place, which may name another later.
    std::uint64_t target = 0;
    /// Whether the host's write named this very slot (see `writes`), and not a place above it: a
    /// member that it removed is a write of the entity's own, where one that went with the place
    /// only took the entity from there.
    bool namedTheSlot = false;
  };

  /// The writes to one slot since the last quiet point, the first of them what it held then.
  struct Line {
    std::string attribute;
    /// For a collection's member, its key as the path shows it.
    std::string key;
    std::vector<Write> writes;
    /// By end, the writes that it has seen.
    std::vector<std::set<std::size_t>> seen;
    /// The values that no write gave the slot, and which end saw each.
    std::set<std::pair<unsigned, std::string>> strays;
  };

  /// Whether end `end` arbitrates `entity` on a link, as far as its links show. Where links stand
  /// in, the first end announced every entity to the others.
  bool arbitrates(unsigned end, Kiv::Entity const& entity) const {
    return linksStandIn_ ? end == 0 : !isAnnouncedByPeersAlone(entity);
  }

  /// The paths of the values that the model derives from those among `changed`, by what the
  /// ledger has learned, whether they changed or not.
  std::set<std::string> derivedFrom(Slots const& changed) const {
    std::set<std::string> paths;
    for (Slot const& slot : changed) {
      auto const rules = derived_.find(slot.attributeName());
      if (rules == derived_.end()) continue;
      std::string const entity = slot.path.substr(0, slot.path.rfind('/'));
      for (auto const& [steps, leaf] : rules->second) paths.insert(derivedAt(entity, steps, leaf));
    }
    return paths;
  }

  /// The path of attribute `leaf` of the entity `steps` above the one at `entity`.
  static std::string derivedAt(std::string entity, unsigned steps, std::string const& leaf) {
    for (unsigned step = 0; step < steps; ++step) entity = entity.substr(0, entity.rfind('/'));
    entity += '/';
    entity += leaf;
    return entity;
  }

  /// A derived value that changed at end `end` to a value that writes gave it, but only writes that
  /// the end had seen already: where the ledger saw nothing written or arriving to derive it from,
  /// the model derived it from what the ledger does not reach, as a member that has left its group
  /// but still names it brings its presence there. The end's own model did, or, where a peer
  /// arbitrates the value, perhaps the peer's, whose answer the end then holds. Either way it is a
  /// write that came after all that the end had seen, and the ledger takes it as one, held where a
  /// peer arbitrates. Returns the slot as it stands now, or null if the change is no such answer.
  Slot const* modelsOwnAnswer(unsigned end, Slot const& slot, Slots const& now) {
    // What holds the slot now, where anything does: what it was held by may have gone.
    Slot const* const held = slotAt(now, slot.path);
    if (!held || !held->of || !derivedValues_.contains(slot.attributeName())) return nullptr;
    Line& line = lineOf(slot);
    std::vector<std::size_t> const givers = giversOf(line, slot.value);
    bool const seenAll = std::ranges::all_of(
        givers, [&](std::size_t each) { return line.seen[end].contains(each); });
    // A value that no write gave at all is a stray, which the verdict takes as the models' answer.
    return !givers.empty() && seenAll ? held : nullptr;
  }

  static bool& isProbing() {
    static bool probing = false;
    return probing;
  }

  /// What the model derives, learned once from a churn of a world of its own: in a trial, writes
  /// may cross on a derived value before any write there has shown that the model derives it.
  struct Learned {
    Derivations rules;
    /// The attributes, named as in "CellConfig::omekDesc", whose values the model derives.
    std::set<std::string> values;
  };
  static Learned const& modelsDerivations() {
    static Learned const learned = [] {
      isProbing() = true;
      Learned all;
      // Short churns of fresh worlds reach more kinds of change, for their cost, than a long one.
      for (unsigned seed = 1; seed <= 32; ++seed) {
        World const world;
        Churn churn(world, seed, 64);
        History probe({world});
        churn.writeFor(probe, 0, true, true);
        churn.change(100);
        for (auto const& [attribute, rules] : probe.books_->derived_) {
          all.rules[attribute].insert(rules.begin(), rules.end());
        }
        all.values.insert(probe.books_->derivedValues_.begin(), probe.books_->derivedValues_.end());
      }
      isProbing() = false;
      return all;
    }();
    return learned;
  }

  /// A value that the model derives from others, as a group's presence and counter from its
  /// members' presence, it sets again whenever one of them is written, if only to what it held:
  /// each such write writes it too. The ledger learns which slots those are, by their place above
  /// the slot written, the first time that a write changes them.
  template <class IsModelsAnswer>
  void writeWhatTheModelDerives(unsigned end, auto const& target, Slots const& changed,
                                Slots const& now, IsModelsAnswer const& isModelsAnswer,
                                std::set<std::string>& done) {
    Slot const* written = nullptr;
    for (Slot const& slot : now) {
      if (target.is(&slot)) written = &slot;
    }
    if (!written) return;
    std::string const entity = written->path.substr(0, written->path.rfind('/'));
    auto& derived = derived_[written->attributeName()];
    for (Slot const& slot : changed) {
      if (slot.path == written->path || !isModelsAnswer(slot)) continue;
      std::string const above = slot.path.substr(0, slot.path.rfind('/'));
      if (entity != above && !entity.starts_with(above + '/')) continue;
      auto const steps = static_cast<unsigned>(std::count(
          entity.begin() + static_cast<std::ptrdiff_t>(above.size()), entity.end(), '/'));
      derived.emplace(steps, slot.path.substr(slot.path.rfind('/') + 1));
      derivedValues_.insert(slot.attributeName());
    }
    for (auto const& [steps, leaf] : derived) {
      std::string const above = derivedAt(entity, steps, leaf);
      if (!done.insert(above).second) continue;
      if (Slot const* const slot = slotAt(now, above)) add(lineOf(*slot), end, *slot);
    }
  }

  /// The slot that a write sets.
  struct Target {
    Kiv::Entity const* entity;
    std::string attribute;
    std::string key;

    bool is(Slot const* slot) const {
      return slot && slot->of == entity && slot->attribute == attribute && slot->key == key;
    }
  };

  static Slot const* slotAt(Slots const& slots, std::string const& path) {
    auto const at = std::ranges::lower_bound(slots, path, {}, &Slot::path);
    return at != slots.end() && at->path == path ? &*at : nullptr;
  }

  /// Whether a slot that an end's world reaches anew shows it nothing new, given what the end's
  /// world reached before (`seen`) and what only its churn held (`unseen`). What only the churn
  /// held and the world now reaches, holding what it held, is no sighting. Nor, on an entity that
  /// the end did not hold before, and so has just made from what a link brought, is what a new
  /// entity of the type holds: that is where no record has come for the slot yet, and not a write
  /// of the other end's that left the same value, which may have crossed the end's own later one.
  /// Nor is what the same entity held in the same slot before under another path, as where an
  /// orphan of the end's own takes the name of the neighbour's that the links now make it one
  /// with: the value has not changed at the end, and nothing came to it, whatever the neighbour
  /// wrote meanwhile that left the same value.
  class NothingNew {
   public:
    NothingNew(History::Books const& books, unsigned end, Slots const& seen, Slots const& unseen)
        : books_(books), end_(end), seen_(seen), unseen_(unseen) {
      for (Slots const* slots : {&seen, &unseen}) {
        // The slots of one entity lie side by side.
        Kiv::Entity const* last = nullptr;
        for (Slot const& slot : *slots) {
          if (slot.of != last || !last) known_.insert(slot.of);
          last = slot.of;
        }
      }
    }
    bool operator()(Slot const& slot) const {
      if (!known_.contains(slot.of) && (slot.isInitial || books_.heldWhenItLeft(end_, slot))) {
        return true;
      }
      // Few slots change at a look, and a look at every slot costs less than an index of them all.
      if (slot.of) {
        for (Slots const* slots : {&seen_, &unseen_}) {
          for (Slot const& was : *slots) {
            if (was.of == slot.of && was.value == slot.value && was.path != slot.path &&
                was.key == slot.key && was.attributeName() == slot.attributeName()) {
              return true;
            }
          }
        }
      }
      Slot const* const was = slotAt(unseen_, slot.path);
      return was && was->of == slot.of && was->value == slot.value && !slotAt(seen_, slot.path);
    }

   private:
    History::Books const& books_;
    unsigned end_;
    Slots const& seen_;
    Slots const& unseen_;
    std::set<Kiv::Entity const*> known_;
  };

  /// Whether `slot`, which end `end`'s world reaches anew, holds what it held where only the end's
  /// churn held it, on an entity that no other end had at the last quiet point, nor has now: what
  /// the end wrote to it then, or before, no other end has had, and the quiet point did not
  /// settle it. It is the end's write as the world reaches it again.
  bool returnsAlone(unsigned end, Slot const& slot, Slots const& unseenBefore) const {
    Slot const* const was = slotAt(unseenBefore, slot.path);
    if (!was || was->of != slot.of || was->value != slot.value || slotAt(seen_[end], slot.path)) {
      return false;
    }
    std::uint64_t const number = numberOf(end, slot.of);
    if (number == 0 || end >= heldAlone_.size() || !heldAlone_[end].contains(number)) return false;
    for (unsigned other = 0; other < worlds_.size(); ++other) {
      if (other != end && holds(other, number)) return false;
    }
    return true;
  }
  /// Whether end `end`'s world or churn holds the entity numbered `number`.
  bool holds(unsigned end, std::uint64_t number) const {
    auto const has = [&](Slots const* slots) {
      return slots && std::ranges::any_of(*slots, [&](Slot const& each) {
               return numberOf(end, each.of) == number;
             });
    };
    return has(end < seen_.size() ? &seen_[end] : nullptr) ||
           has(end < unseen_.size() ? &unseen_[end] : nullptr);
  }

  /// Whether `slot`'s object at end `end`, which no survey of the end's reached at its last look,
  /// held the slot's value when it last left them: what only a link held since, the end held
  /// unseen, and it is no sighting of a write that left the same value.
  bool heldWhenItLeft(unsigned end, Slot const& slot) const {
    if (end >= departed_.size()) return false;
    auto const object = departed_[end].find(numberOf(end, slot.of));
    if (object == departed_[end].end()) return false;
    auto const held = object->second.find({slot.attributeName(), slot.key});
    return held != object->second.end() && held->second == slot.value;
  }

  /// Keeps, for each object that the surveys `before` and `unseenBefore` of end `end` reached and
  /// `now` and `unseenNow` do not, what its slots held; forgets it of each that they reach.
  void noteDeparted(unsigned end, Slots const& before, Slots const& unseenBefore, Slots const& now,
                    Slots const& unseenNow) {
    departed_.resize(worlds_.size());
    std::set<Kiv::Entity const*> present;
    for (Slots const* slots : {&now, &unseenNow}) {
      Kiv::Entity const* last = nullptr;
      for (Slot const& slot : *slots) {
        if (slot.of != last || !last) present.insert(slot.of);
        last = slot.of;
      }
    }
    for (Kiv::Entity const* const each : present) departed_[end].erase(numberOf(end, each));
    for (Slots const* slots : {&before, &unseenBefore}) {
      Kiv::Entity const* last = nullptr;
      bool isPresent = false;
      for (Slot const& slot : *slots) {
        if (slot.of != last || !last) isPresent = present.contains(slot.of);
        last = slot.of;
        if (isPresent) continue;
        if (std::uint64_t const number = keptNumberOf(end, slot.of)) {
          departed_[end][number][{slot.attributeName(), slot.key}] = slot.value;
        }
      }
    }
  }

  /// End `end` has seen `slot` take its value, which no write of its own gave it.
  void saw(unsigned end, Slot const& slot) {
    Line& line = lineOf(slot);
    std::set<std::uint64_t> targets;
    if (std::uint64_t const number = numberOf(end, slot.place)) targets.insert(entityOf(number));
    std::vector<std::size_t> givers = giversOf(line, slot.value, targets);
    bool const anyGave = !givers.empty();
    // A write to another object than the one whose slot the end sees gave it nothing, though it
    // wrote the value under the same path: the object at the writer's end that the links name, hop
    // by hop, by the ids of the end's object is the one that a write there has to reach; where
    // they name none, the object there that the links have made one with the end's object is. A
    // link that matched the end's owned object to another entity by its key carries to it what is
    // written to that one, whatever the object was one with before.
    if (std::uint64_t const of = numberOf(end, slot.of); of != 0) {
      std::erase_if(givers, [&](std::size_t each) {
        Write const& write = line.writes[each];
        if (!write.end || *write.end == end || write.entity == 0) return false;
        std::uint64_t image = linkedImageAt(end, *slot.of, *write.end);
        if (image == 0) image = imageAt(*write.end, entityOf(of));
        return image != 0 && entityOf(image) != entityOf(write.entity);
      });
    }
    if (anyGave && givers.empty()) return;
    if (givers.empty()) {
      // Gone by the next record, or the end's model's answer to it; see `judge`.
      line.strays.emplace(end, slot.value);
      return;
    }
    // A write of the value to the same entity under another of its paths, as before its owner let
    // go of it, may be the one seen, and its line's writes come into this one only at the verdict
    // (see `gather`): the end may have seen none of these.
    if (isGivenUnderAnotherPath(end, slot)) return;
    // Whichever of them it was, the end has seen what all of them had seen.
    std::set<std::size_t> common = pastOf(line, givers.front());
    for (std::size_t const each : givers) {
      std::set<std::size_t> const past = pastOf(line, each);
      std::erase_if(common, [&](std::size_t write) { return !past.contains(write); });
    }
    line.seen[end].insert(common.begin(), common.end());
  }

  /// Whether a write under another path than `slot`'s, of the same attribute and key, gave the
  /// value that end `end` sees there to the entity whose slot it is, or the entity held it at the
  /// last quiet point, which every end had seen, under whatever path.
  bool isGivenUnderAnotherPath(unsigned end, Slot const& slot) const {
    std::uint64_t const of = numberOf(end, slot.of);
    if (of == 0) return false;
    std::uint64_t const entity = entityOf(of);
    std::string const attribute = slot.attributeName();
    if (auto const settled = settledOf_.find({attribute, slot.key}); settled != settledOf_.end()) {
      for (auto const& [number, value] : settled->second) {
        if (entityOf(number) == entity && names_.isSame(value, slot.value)) return true;
      }
    }
    for (auto const& [path, line] : lines_) {
      if (path == slot.path || line.attribute != attribute || line.key != slot.key) continue;
      for (std::size_t i = 1; i < line.writes.size(); ++i) {
        Write const& each = line.writes[i];
        if (each.entity != 0 && entityOf(each.entity) == entity &&
            names_.isSame(each.value, slot.value)) {
          return true;
        }
      }
    }
    return false;
  }

  /// Empty if the ends agree on the slot at `path`, and it has lost no write.
  std::string faultAt(std::string const& path) {
    Held const held = heldAt(path);
    std::vector<std::string> values;
    for (Slots const& slots : seen_) values.push_back(valueAt(slots, path));
    auto const line = lines_.find(path);
    std::string const slot =
        path + (line != lines_.end() ? " (" + line->second.attribute + ")" : "");
    if (std::ranges::any_of(
            values, [&](auto const& each) { return !names_.isSame(each, values.front()); })) {
      std::string fault = slot + ": the ends disagree:";
      for (unsigned end = 0; end < values.size(); ++end) {
        fault += std::string(end == 0 ? " " : ", ") + letter(end) + " holds " + values[end];
      }
      return fault + (line == lines_.end()
                          ? ", and none of them wrote it since the last quiet point\n"
                          : ".\n" + story(line->second, &held));
    }
    // A slot whose entity has gone from its place went with it, by the writes to that place.
    if (line == lines_.end() || (values.front() == nothing && isGone(path))) return "";
    std::string fault = judge(slot, line->second, values.front(), targetsAt(path), held);
    return fault.empty() || isFromWhole(path, line->second, values.front()) ? "" : fault;
  }

  /// Whether the slot at `path` holds nothing because an end that never held it put the entity
  /// on the way there, and so wrote that too, crossing the writes that made it. A write of a
  /// place writes every slot under it, those that the end knows of no more than any other.
  bool isFromWhole(std::string const& path, Line const& line, std::string const& value) const {
    if (value != nothing || line.writes.front().value != nothing) return false;
    for (std::size_t at = path.find('/'); (at = path.find('/', at + 1)) != std::string::npos;) {
      auto const place = lines_.find(path.substr(0, at));
      if (place == lines_.end()) continue;
      std::string const held = valueAt(seen_.front(), place->first);
      for (std::size_t const giver : giversOf(place->second, held)) {
        std::optional<unsigned> const end = place->second.writes[giver].end;
        if (end && followersOf(place->second, giver).empty() &&
            line.seen[*end] == std::set<std::size_t>{0}) {
          return true;
        }
      }
    }
    return false;
  }

  /// Whether no end has an entity at any place on the way to `path`, or holds the orphan under
  /// whose name it lies.
  bool isGone(std::string const& path) const {
    if (path.starts_with("#")) {
      std::string const orphan = path.substr(0, path.find('/') + 1);
      bool const isHeld = std::ranges::any_of(seen_, [&](Slots const& slots) {
        auto const at = std::ranges::lower_bound(slots, orphan, {}, &Slot::path);
        return at != slots.end() && at->path.starts_with(orphan);
      });
      if (!isHeld) return true;
    }
    // The first step is a root's name.
    for (std::size_t at = path.find('/'); (at = path.find('/', at + 1)) != std::string::npos;) {
      std::string const place = path.substr(0, at);
      if (std::ranges::all_of(seen_, [&](Slots const& slots) {
            std::string const value = valueAt(slots, place);
            return value == nothing || value == none;
          })) {
        return true;
      }
    }
    return false;
  }

  Line& lineOf(Slot const& slot) {
    auto const [at, isNew] = lines_.try_emplace(slot.path);
    Line& line = at->second;
    if (isNew) {
      line.attribute = slot.attributeName();
      line.key = slot.key;
      // An entity that its owner let go of, and that lives on as an orphan, held at the last
      // quiet point what lay where it was then, under writes to that place that were meant for
      // other entities too: which value it held there is not known.
      bool const isKnown = !formerlyOwned_.contains(slot.path);
      std::string const settled = isKnown ? valueAt(settled_, slot.path) : std::string(unknown);
      line.writes.push_back({std::nullopt, settled, "", {}});
      // What a reference led to then is the entity, whatever path names it now: an end that
      // holds the entity that it held then under another name holds that value still.
      if (auto const target = settledTargets_.find(slot.path);
          isKnown && target != settledTargets_.end()) {
        line.writes.back().target = target->second;
      }
      line.seen.assign(worlds_.size(), {0});
      // What the writes of the places on the way to it wrote of it, before anyone wrote it.
      for (PlaceWrite const& each : placeWrites_) {
        if (!slot.path.starts_with(each.under)) continue;
        line.writes.push_back({each.end, std::string(nothing), each.event, {0}});
        line.seen[each.end].insert(line.writes.size() - 1);
      }
    }
    return line;
  }

  struct Image {
    unsigned end;
    std::uint64_t number;
    /// Whether the id makes the object one with the others that it names: the end held it as an
    /// orphan while the link named it so, or made it of the announcement that brought the id.
    bool joins;
  };

  /// Numbers each object that end `end` holds, for as long as every survey of the end finds it,
  /// so that the writes to one entity are known for its own wherever they were filed; and makes
  /// one the numbers of an entity and of its image at the other end of a link, which names both by
  /// one id, where one of them was an orphan when the link named it so, or where the link made one
  /// of them of the other's announcement, which brought the id: an object that an end's survey
  /// finds anew, under an id of the peer's, is the link's image of the peer's from its birth, owned
  /// or not. An owned object that an end held already, and that a new link matches to the peer's
  /// by its key alone, may be another entity than the peer's, and the id does not make their
  /// numbers one, lest every entity that a key ever held become one: that the two are one slot's,
  /// the ledger knows by the path. `byLink` says whether what the end finds anew a link brought, as
  /// in a look, and not its host.
  void identify(unsigned end, Slots const& now, Slots const& unseen, bool byLink) {
    numbers_.resize(worlds_.size());
    unfound_.resize(worlds_.size());
    namesNow_.resize(worlds_.size());
    namesNow_[end].clear();
    std::erase_if(unfound_[end], [](auto const& each) { return !each.second.second->entity(); });
    std::map<Kiv::Entity const*, std::uint64_t> next;
    for (Slots const* slots : {&now, &unseen}) {
      // The slots of one entity lie side by side: the one before has put it in `next`.
      Kiv::Entity const* last = nullptr;
      for (Slot const& slot : *slots) {
        if (!slot.of || slot.of == last) continue;
        last = slot.of;
        if (next.contains(slot.of)) continue;
        bool const isOrphan = slot.path.starts_with('#');
        auto const at = numbers_[end].find(slot.of);
        // An object that no survey found for a while, as an orphan that only a link held, keeps
        // its number, if it is still the one.
        std::optional<std::uint64_t> known;
        if (at != numbers_[end].end()) {
          known = at->second;
        } else if (auto const gone = unfound_[end].find(slot.of);
                   gone != unfound_[end].end() && gone->second.second->entity() == slot.of) {
          known = gone->second.first;
        }
        bool const isNew = !known;
        std::uint64_t const number = known ? *known : entities_.size();
        if (isNew) entities_.push_back(number);
        if (auto const* const logged = dynamic_cast<Kiv::LoggedEntity const*>(slot.of)) {
          unfound_[end].insert_or_assign(slot.of, std::pair{number, logged->presence()});
        }
        nameImages(end, number, *slot.of, isOrphan, isNew);
        if (isNew && byLink && linksStandIn_) standInForBirth(end, number, slot);
        next.emplace(slot.of, number);
      }
    }
    // An object that the host let go of may live on for what a link still owes of it, which it
    // then announces as an orphan: what the end wrote to it reaches the entity that the peer
    // holds under that id.
    for (auto const& [object, kept] : unfound_[end]) {
      Kiv::LoggedEntity const* const alive = kept.second->entity();
      if (alive != object || next.contains(object)) continue;
      nameImages(end, kept.first, *alive, !alive->parent(), false);
    }
    numbers_[end] = std::move(next);
  }

  /// Notes that the links name `entity`, object `number` at end `end`, by its ids there, and makes
  /// it one with the object that another end holds under the same id, where either is an orphan,
  /// or where either is new to the ledger under an id that the peer chose (`isNew` for this one).
  /// The ids that the end keeps of it from links that fell name it too, but make nothing one: the
  /// peer's object under such an id may have gone, and another have taken its place.
  void nameImages(unsigned end, std::uint64_t number, Kiv::Entity const& entity, bool isOrphan,
                  bool isNew) {
    for (WireName const& name : keptNamesOf(entity)) namesNow_[end][number].push_back(name);
    for (WireId const& id : wireIdsOf(entity)) {
      namesNow_[end][number].push_back(id.name);
      bool const joins = isOrphan || (isNew && id.isPeers);
      std::vector<Image>& images = wireNames_[id.name];
      auto const image = std::ranges::find_if(
          images, [&](Image const& each) { return each.end == end && each.number == number; });
      if (image != images.end() && (image->joins || !joins)) continue;
      for (Image const& other : images) {
        if (other.end != end && (joins || other.joins)) uniteEntities(other.number, number);
      }
      if (image != images.end()) {
        image->joins = true;
      } else {
        images.push_back({end, number, joins});
      }
    }
  }

  /// Where links stand in, an object that a look finds anew, whose slot `slot` is, was made of an
  /// announcement of the latest object that another end holds in its place, as a link would have
  /// made it, and is one with that object.
  void standInForBirth(unsigned end, std::uint64_t number, Slot const& slot) {
    std::string const place = slot.path.substr(0, slot.path.rfind('/') + 1);
    std::uint64_t latest = 0;
    for (unsigned other = 0; other < seen_.size(); ++other) {
      if (other == end) continue;
      for (auto at = std::ranges::lower_bound(seen_[other], place, {}, &Slot::path);
           at != seen_[other].end() && at->path.starts_with(place); ++at) {
        if (at->path.find('/', place.size()) == std::string::npos) {
          latest = std::max(latest, numberOf(other, at->of));
        }
      }
    }
    if (latest != 0) uniteEntities(latest, number);
  }

  /// The number of `entity` at end `end`, or 0.
  std::uint64_t numberOf(unsigned end, Kiv::Entity const* entity) const {
    if (!entity || end >= numbers_.size()) return 0;
    auto const at = numbers_[end].find(entity);
    return at != numbers_[end].end() ? at->second : 0;
  }

  /// The number of `entity`, an object at end `end`, where the surveys reach it or it lives on
  /// unfound since they did; or 0.
  std::uint64_t keptNumberOf(unsigned end, Kiv::Entity const* entity) const {
    if (std::uint64_t const number = numberOf(end, entity)) return number;
    if (!entity || end >= unfound_.size()) return 0;
    auto const gone = unfound_[end].find(entity);
    return gone != unfound_[end].end() && gone->second.second->entity() == entity
               ? gone->second.first
               : 0;
  }

  /// Whether a link joins each two ends: `joined[i][j]` for ends i and j.
  static std::vector<std::vector<bool>> joinedBy(std::size_t ends, std::vector<Hop> const& hops) {
    std::vector<std::vector<bool>> joined(ends, std::vector<bool>(ends, false));
    for (Hop const& hop : hops) {
      joined.at(hop.publisher).at(hop.mirror) = true;
      joined.at(hop.mirror).at(hop.publisher) = true;
    }
    return joined;
  }

  /// By end, and by the end that it goes to, the neighbour that comes next on the way there over
  /// the links, which join the ends in a tree; the end itself where none leads there.
  static std::vector<std::vector<unsigned>> waysThrough(std::size_t ends,
                                                        std::vector<Hop> const& hops) {
    std::vector<std::vector<bool>> const joined = joinedBy(ends, hops);
    std::vector<std::vector<unsigned>> next(ends);
    for (unsigned to = 0; to < ends; ++to) {
      // From `to` outwards, each end reached goes first to the one that reached it.
      std::vector<unsigned> toward(ends, ends);
      toward[to] = to;
      std::vector<unsigned> reached{to};
      for (std::size_t at = 0; at < reached.size(); ++at) {
        for (unsigned other = 0; other < ends; ++other) {
          if (joined[reached[at]][other] && toward[other] == ends) {
            toward[other] = reached[at];
            reached.push_back(other);
          }
        }
      }
      for (unsigned from = 0; from < ends; ++from) {
        next[from].push_back(toward[from] == ends ? from : toward[from]);
      }
    }
    return next;
  }

  /// The number of the object at end `to` that the links that stand name by the ids of `object`, an
  /// object at end `from`, from end to end along the links between them as each end last looked;
  /// or 0.
  std::uint64_t linkedImageAt(unsigned from, Kiv::Entity const& object, unsigned to) const {
    Kiv::Entity const* at = &object;
    while (from != to && at) {
      unsigned const next = towards_[from][to];
      if (next == from) return 0;
      std::vector<WireId> const ids = wireIdsOf(*at);
      auto const sharesId = [&](Kiv::Entity const& other) {
        return std::ranges::any_of(wireIdsOf(other), [&](WireId const& id) {
          return std::ranges::any_of(ids, [&](WireId const& own) { return own.name == id.name; });
        });
      };
      Kiv::Entity const* image = nullptr;
      if (!ids.empty() && next < unfound_.size()) {
        // Of what the next end's last survey numbered, what lives still.
        for (auto const& [each, kept] : unfound_[next]) {
          if (kept.second->entity() == each && numbers_[next].contains(each) && sharesId(*each)) {
            image = each;
          }
        }
      }
      at = image;
      from = next;
    }
    return at ? numberOf(to, at) : 0;
  }

  /// The number of the object at end `end` that is one with `entity`, or 0.
  std::uint64_t imageAt(unsigned end, std::uint64_t entity) const {
    if (end >= numbers_.size()) return 0;
    for (auto const& [object, number] : numbers_[end]) {
      if (entityOf(number) == entity) return number;
    }
    for (auto const& [object, kept] : unfound_[end]) {
      if (kept.second->entity() == object && entityOf(kept.first) == entity) return kept.first;
    }
    return 0;
  }

  std::uint64_t entityOf(std::uint64_t number) const {
    while (entities_[number] != number) number = entities_[number];
    return number;
  }

  void uniteEntities(std::uint64_t one, std::uint64_t other) {
    one = entityOf(one);
    other = entityOf(other);
    entities_[std::max(one, other)] = std::min(one, other);
  }

  /// One entity's slot may have had several paths since the last quiet point, as an owned entity
  /// that its owner let go of lives on as an orphan, and one that an owner took lies under the
  /// owner: each end filed a write under the path where it found the slot then. Each line takes
  /// the writes to the entities that the ends hold at its path now, from the lines of the same
  /// attribute and key at other paths. An end had seen its own earlier writes to the entity's
  /// slot, wherever it filed them; what it had seen of others' writes at another path, the line
  /// does not know, and takes such writes as crossing.
  void gather() {
    std::map<std::pair<std::string, std::string>, std::vector<std::pair<std::string const*, Line*>>>
        kinds;
    for (auto& [path, line] : lines_) kinds[{line.attribute, line.key}].emplace_back(&path, &line);
    for (auto const& [path, line] : lines_) {
      Held const held = heldAt(path);
      if (!held.entities.empty()) {
        gatherInto(lines_.at(path), kinds.at({line.attribute, line.key}), held);
      }
    }
  }

  /// What the ends hold at a path: the entities, and each end's object.
  struct Held {
    std::set<std::uint64_t> entities;
    std::set<std::pair<unsigned, std::uint64_t>> objects;
  };

  /// A member that an end no longer holds is still a slot of the entity whose other slots it
  /// holds beside it: what removed it was written to that entity.
  Held heldAt(std::string const& path) const {
    Held held;
    for (unsigned end = 0; end < seen_.size(); ++end) {
      Slot const* slot = slotAt(seen_[end], path);
      if (!slot) slot = besideAt(seen_[end], path);
      if (std::uint64_t const number = slot ? numberOf(end, slot->of) : 0) {
        held.entities.insert(entityOf(number));
        held.objects.emplace(end, number);
      }
    }
    return held;
  }

  /// A slot of `slots` of the entity that `path`'s own slot would belong to, or null.
  static Slot const* besideAt(Slots const& slots, std::string const& path) {
    std::size_t const cut = path.rfind('/');
    if (cut == std::string::npos) return nullptr;
    std::string const entity = path.substr(0, cut + 1);
    for (auto at = std::ranges::lower_bound(slots, entity, {}, &Slot::path);
         at != slots.end() && at->path.starts_with(entity); ++at) {
      if (at->path.find('/', entity.size()) == std::string::npos) return &*at;
    }
    return nullptr;
  }

  /// Whether two writes are one end's to one entity.
  bool isOneEntityOfOneEnd(Write const& one, Write const& other) const {
    return one.end == other.end && one.entity != 0 && other.entity != 0 &&
           entityOf(one.entity) == entityOf(other.entity);
  }

  void gatherInto(Line& line, std::vector<std::pair<std::string const*, Line*>> const& kind,
                  Held const& held) {
    // An owned object that a new link matched by its key is not one with its image there (see
    // `identify`), but a write to it while the link named both by one id is one to the entity that
    // the image stands for.
    auto const isHeld = [&](Write const& each) {
      if (each.entity != 0 && held.entities.contains(entityOf(each.entity))) return true;
      return std::ranges::any_of(each.names, [&](WireName const& name) {
        auto const images = wireNames_.find(name);
        return images != wireNames_.end() &&
               std::ranges::any_of(images->second, [&](Image const& image) {
                 return held.entities.contains(entityOf(image.number));
               });
      });
    };
    std::map<std::uint64_t, std::size_t> at;
    for (std::size_t i = 1; i < line.writes.size(); ++i) at.emplace(line.writes[i].number, i);
    std::size_t const first = line.writes.size();
    for (auto const& [path, other] : kind) {
      if (other == &line) continue;
      for (std::size_t i = 1; i < other->writes.size(); ++i) {
        Write const& each = other->writes[i];
        // A write that took the entity from a place is none of the entity's own; one that removed
        // the entity's own member is.
        if (!each.filedUnder.empty() || (each.value == nothing && !each.namedTheSlot) ||
            !isHeld(each) || at.contains(each.number)) {
          continue;
        }
        Write copy = each;
        copy.filedUnder = *path;
        copy.past = {0};
        for (std::size_t const seen : each.past) {
          if (seen != 0) copy.past.insert(other->writes[seen].number);
        }
        at.emplace(copy.number, line.writes.size());
        line.writes.push_back(std::move(copy));
      }
    }
    if (first == line.writes.size()) return;
    // The pasts of the gathered writes named writes by number until all had come.
    for (std::size_t i = first; i < line.writes.size(); ++i) {
      std::set<std::size_t> past{0};
      for (std::uint64_t const number : line.writes[i].past) {
        if (auto const seen = at.find(number); number != 0 && seen != at.end()) {
          past.insert(seen->second);
        }
      }
      line.writes[i].past = std::move(past);
      line.seen[*line.writes[i].end].insert(i);
    }
    // Each end's writes to the entity's slot follow its earlier ones, wherever they were filed;
    // and whoever had seen a write had seen all that its end had seen.
    for (std::size_t i = 1; i < line.writes.size(); ++i) {
      for (std::size_t j = first; j < line.writes.size(); ++j) {
        Write& one = line.writes[i];
        Write const& other = line.writes[j];
        if (i == j || !isHeld(one) || !isOneEntityOfOneEnd(one, other)) continue;
        if (other.number < one.number) one.past.insert(j);
        if (one.number < other.number) line.writes[j].past.insert(i);
      }
    }
    for (bool grew = true; grew;) {
      grew = false;
      for (Write& each : line.writes) {
        std::set<std::size_t> const past = each.past;
        for (std::size_t const seen : past) {
          for (std::size_t const earlier : line.writes[seen].past) {
            grew = each.past.insert(earlier).second || grew;
          }
        }
      }
    }
    for (std::set<std::size_t>& seen : line.seen) {
      std::set<std::size_t> const known = seen;
      for (std::size_t const each : known) {
        seen.insert(line.writes[each].past.begin(), line.writes[each].past.end());
      }
    }
  }

  /// Notes which slots of `now`, at end `end`, lie under the name of an orphan that lay under an
  /// owner in the end's last survey.
  void noteFormerlyOwned(unsigned end, Slots const& now) {
    formerlyOwned_.clear();
    std::set<Kiv::Entity const*> owned;
    Kiv::Entity const* last = nullptr;
    for (Slot const& slot : seen_[end]) {
      if (!slot.of || slot.path.starts_with('#')) continue;
      // The slots of one entity lie side by side.
      if (slot.of != last) owned.insert(slot.of);
      last = slot.of;
    }
    for (Slot const& slot : now) {
      if (slot.of && slot.path.starts_with('#') && owned.contains(slot.of)) {
        formerlyOwned_.insert(slot.path);
      }
    }
  }

  void add(Line& line, unsigned end, Slot const& slot) {
    add(line, end, slot.value, false, slot.of);
    line.writes.back().target = numberOf(end, slot.place);
  }
  void add(Line& line, unsigned end, std::string const& value, bool mayBeHeld = false,
           Kiv::Entity const* entity = nullptr) {
    line.writes.push_back(
        {end, value, event_, line.seen[end], mayBeHeld, numberOf(end, entity), ++lastWrite_});
    if (std::uint64_t const number = line.writes.back().entity; number != 0) {
      if (auto const at = namesNow_[end].find(number); at != namesNow_[end].end()) {
        line.writes.back().names = at->second;
      }
    }
    line.seen[end].insert(line.writes.size() - 1);
    ++recentWrites_;
    ++writes_[end][line.attribute];
  }

  /// The writes that gave `value`, which leads to one of `targets`, if it is a reference.
  std::vector<std::size_t> giversOf(Line const& line, std::string const& value,
                                    std::set<std::uint64_t> const& targets = {}) const {
    std::vector<std::size_t> givers;
    for (std::size_t i = 0; i < line.writes.size(); ++i) {
      std::uint64_t const target = line.writes[i].target;
      if (names_.isSame(line.writes[i].value, value) ||
          (target != 0 && targets.contains(entityOf(target)))) {
        givers.push_back(i);
      }
    }
    return givers;
  }

  /// The entities that the reference at `path` leads to at the ends.
  std::set<std::uint64_t> targetsAt(std::string const& path) const {
    std::set<std::uint64_t> targets;
    for (unsigned end = 0; end < seen_.size(); ++end) {
      Slot const* const slot = slotAt(seen_[end], path);
      if (std::uint64_t const number = slot ? numberOf(end, slot->place) : 0) {
        targets.insert(entityOf(number));
      }
    }
    return targets;
  }

  static std::set<std::size_t> pastOf(Line const& line, std::size_t write) {
    std::set<std::size_t> past = line.writes[write].past;
    past.insert(write);
    return past;
  }

  /// The writes that came after `write` knowing it, but those that may only have been held.
  static std::vector<std::size_t> followersOf(Line const& line, std::size_t write) {
    std::vector<std::size_t> followers;
    for (std::size_t i = 0; i < line.writes.size(); ++i) {
      if (line.writes[i].past.contains(write) && !line.writes[i].mayBeHeld) followers.push_back(i);
    }
    return followers;
  }

  std::string judge(std::string const& slot, Line const& line, std::string const& value,
                    std::set<std::uint64_t> const& targets, Held const& held) {
    std::vector<std::size_t> const givers = giversOf(line, value, targets);
    // The ends' models made it of what arrived, as a group does of its members' presence: every
    // end that did not write what it holds has seen it come.
    if (givers.empty()) return "";
    for (std::size_t i = 1; i < line.writes.size(); ++i) {
      if (!names_.isSame(line.writes[i].value, value) && !line.writes[i].mayBeHeld &&
          followersOf(line, i).empty()) {
        ++crossed_;
      }
    }
    if (std::ranges::any_of(givers, [&](auto each) { return followersOf(line, each).empty(); })) {
      return "";
    }
    std::size_t const giver = givers.back();
    std::size_t const lost = followersOf(line, giver).back();
    return slot + ": every end holds " + value + ", " + whence(line, giver) + "; but " +
           letter(*line.writes[lost].end) + " had seen that when it wrote " +
           line.writes[lost].value + " (#" + std::to_string(lost) + ", in " +
           line.writes[lost].event + "), and that write is lost.\n" + story(line, &held);
  }

  static std::string whence(Line const& line, std::size_t write) {
    Write const& each = line.writes[write];
    if (!each.end) return "as at the last quiet point";
    return std::string("as ") + letter(*each.end) + " wrote it (#" + std::to_string(write) +
           ", in " + each.event + ")";
  }

  /// The writes to the slot, for a line of the verdict.
  static std::string story(Line const& line, Held const* held = nullptr) {
    std::string told = "    writes: #0 " + line.writes[0].value + " at the last quiet point";
    std::size_t const shown = 16;
    std::size_t const first = line.writes.size() > shown ? line.writes.size() - shown : 1;
    if (first > 1) told += "; ...";
    for (std::size_t i = first; i < line.writes.size(); ++i) {
      Write const& each = line.writes[i];
      told += "; #" + std::to_string(i) + " " + letter(*each.end) + " wrote " + each.value +
              " in " + each.event;
      if (!each.filedUnder.empty()) told += " (filed under " + each.filedUnder + ")";
      if (held && each.entity != 0 && !held->objects.contains({*each.end, each.entity})) {
        told += " (to an object that it holds there no more)";
      }
      std::set<std::size_t> past = each.past;
      past.erase(0);
      if (!past.empty()) {
        told += " having seen";
        for (std::size_t const seen : past) told += " #" + std::to_string(seen);
      }
    }
    for (unsigned end = 0; end < line.seen.size(); ++end) {
      told += std::string(end == 0 ? "\n    seen: " : ", ") + letter(end) + " ";
      bool first = true;
      for (std::size_t const seen : line.seen[end]) {
        told += (first ? "#" : " #") + std::to_string(seen);
        first = false;
      }
    }
    for (auto const& [end, value] : line.strays) {
      told += std::string("\n    ") + letter(end) + " saw " + value + ", which no write gave";
    }
    return told + "\n";
  }

  static std::string valueAt(Slots const& slots, std::string const& path) {
    auto const at = std::ranges::lower_bound(slots, path, {}, &Slot::path);
    return at != slots.end() && at->path == path ? at->value : std::string(nothing);
  }

  /// Takes what end 0 holds as what every end has seen.
  void settle() {
    // What only one end's churn held, and no other end held at all, the quiet point does not
    // settle (see `returnsAlone`).
    heldAlone_.assign(worlds_.size(), {});
    for (unsigned end = 0; end < worlds_.size() && end < unseen_.size(); ++end) {
      for (Slot const& slot : unseen_[end]) {
        std::uint64_t const number = numberOf(end, slot.of);
        if (number == 0 || heldAlone_[end].contains(number)) continue;
        bool alone = !std::ranges::any_of(
            seen_[end], [&](Slot const& each) { return numberOf(end, each.of) == number; });
        for (unsigned other = 0; alone && other < worlds_.size(); ++other) {
          alone = other == end || !holds(other, number);
        }
        if (alone) heldAlone_[end].insert(number);
      }
    }
    settled_ = seen_.front();
    settledOf_.clear();
    settledTargets_.clear();
    for (Slot const& slot : settled_) {
      if (std::uint64_t const number = numberOf(0, slot.of)) {
        settledOf_[{slot.attributeName(), slot.key}].emplace_back(number, slot.value);
      }
      if (std::uint64_t const number = numberOf(0, slot.place)) {
        settledTargets_.emplace(slot.path, number);
      }
    }
    lines_.clear();
    placeWrites_.clear();
    recentWrites_ = 0;
  }

  std::vector<World> worlds_;
  /// See `waysThrough`.
  std::vector<std::vector<unsigned>> towards_;
  OrphanNames names_;
  bool linksStandIn_;
  /// By end, what its churn holds.
  std::vector<std::vector<Ptr<Kiv::Entity>>> keepsakes_;
  /// By end, how its last survey sorted its slots.
  std::vector<std::array<PathOrder, 2>> orders_;
  /// By end, the slots as it last looked or wrote.
  std::vector<Slots> seen_;
  /// By end, the slots of what only its churn holds, as `Survey::unseen`.
  std::vector<Slots> unseen_;
  Slots settled_;
  /// By end, and by object number, what the slots of each object held as it last left the end's
  /// surveys; see `heldWhenItLeft`.
  std::vector<std::map<std::uint64_t, std::map<std::pair<std::string, std::string>, std::string>>>
      departed_;
  /// By attribute and key, the object at end 0 of each slot of `settled_`, and its value: an
  /// entity that has moved since holds it under another path.
  std::map<std::pair<std::string, std::string>, std::vector<std::pair<std::uint64_t, std::string>>>
      settledOf_;
  /// By end, the numbers of the entities that only its churn held at the last quiet point, and no
  /// other end held.
  std::vector<std::set<std::uint64_t>> heldAlone_;
  /// By path, the number of the entity that each reference of `settled_` led to at end 0.
  std::map<std::string, std::uint64_t> settledTargets_;
  std::map<std::string, Line> lines_;
  /// For the survey at hand, the paths of the slots of orphans that lay under an owner before.
  std::set<std::string> formerlyOwned_;
  /// By end, the numbers that `identify` gave what it holds; by number, the number that it has
  /// become one with, or itself; and by an id on a link, the entity that it names there.
  std::vector<std::map<Kiv::Entity const*, std::uint64_t>> numbers_;
  /// By end, the number of every object that `identify` has numbered, with its presence, which
  /// tells whether the object is still the one.
  std::vector<
      std::map<Kiv::Entity const*, std::pair<std::uint64_t, Kiv::Ptr<Kiv::LoggedEntity::Presence>>>>
      unfound_;
  std::vector<std::uint64_t> entities_{0};
  std::map<WireName, std::vector<Image>> wireNames_;
  /// By end, the ids by which the links name each object that its last survey numbered.
  std::vector<std::map<std::uint64_t, std::vector<WireName>>> namesNow_;
  std::uint64_t lastWrite_ = 0;
  /// Since the last quiet point, the places that an end made lead elsewhere or nowhere, each as
  /// the path under it.
  struct PlaceWrite {
    std::string under;
    unsigned end;
    std::string event;
  };
  std::vector<PlaceWrite> placeWrites_;
  Derivations derived_;
  /// See `Learned::values`.
  std::set<std::string> derivedValues_;
  /// By end, the slot that its next write sets, if it said.
  std::vector<std::optional<Target>> targets_;
  std::string event_ = "the start";
  std::size_t recentWrites_ = 0;
  std::size_t crossed_ = 0;
  std::vector<std::map<std::string, unsigned>> writes_;
};

namespace {

std::vector<History::Hop> chainOf(std::size_t ends) {
  std::vector<History::Hop> hops;
  for (unsigned end = 1; end < ends; ++end) hops.push_back({end - 1, end});
  return hops;
}

}  // namespace

History::History(std::vector<World> worlds, bool linksStandIn)
    : History(worlds, chainOf(worlds.size()), linksStandIn) {}

History::History(std::vector<World> worlds, std::vector<Hop> hops, bool linksStandIn)
    : books_(std::make_unique<Books>(std::move(worlds), hops, linksStandIn)) {}

History::History(History&&) noexcept = default;

History& History::operator=(History&&) noexcept = default;

History::~History() = default;

void History::look(unsigned end) { books_->look(end); }

void History::wrote(unsigned end) { books_->wrote(end); }

void History::writes(unsigned end, Kiv::Entity const& entity, char const* attribute,
                     std::string key) {
  books_->writes(end, entity, attribute, std::move(key));
}

std::string History::keyShown(unsigned key) { return "[" + std::to_string(key) + "]"; }

std::string History::keyShown(Kiv::String8 const& key) { return "[" + shortened(key) + "]"; }

void History::eventIs(std::string event) { books_->eventIs(std::move(event)); }

void History::made(unsigned end, Kiv::Ptr<Kiv::Entity> entity) {
  books_->made(end, std::move(entity));
}

void History::keepsakesAre(unsigned end, std::vector<Kiv::Ptr<Kiv::Entity>> entities) {
  books_->keepsakesAre(end, std::move(entities));
}

std::string History::verdict() { return books_->verdict(); }

std::size_t History::recentWrites() const { return books_->recentWrites(); }

std::size_t History::largestWorld() const { return books_->largestWorld(); }

std::size_t History::crossed() const { return books_->crossed(); }

std::vector<std::map<std::string, unsigned>> const& History::writes() const {
  return books_->writes();
}

}  // namespace TestSupport
