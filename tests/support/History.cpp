#include <morlex/model/AllAttr.h>
#include <support/Comparison.h>
#include <support/History.h>
#include <support/World.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <tuple>

namespace TestSupport {
namespace {

using namespace Hardware::Morlex;
using Descriptor = SmbusOmek::OmekDesc;
using Kiv::Ptr;

/// What a slot holds when its entity or its key is not there.
constexpr std::string_view nothing = "nothing";
/// What a reference to no entity holds.
constexpr std::string_view none = "none";

struct Slot {
  std::string path;
  std::string value;
  /// The attribute's type and name.
  char const* type;
  char const* attribute;
  /// The entity that the slot leads to, if any.
  Kiv::Entity const* place = nullptr;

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

/// Every slot that the roots reach, through every attribute that the schema publishes and a
/// descriptor's bus parameters and device.
class Survey {
 public:
  explicit Survey(World const& world) {
    own(world.config, World::rootNames[0]);
    own(world.status, World::rootNames[1]);
    own(world.allConfig, World::rootNames[2]);
    own(world.allStatus, World::rootNames[3]);
    visit(world.config, World::rootNames[0]);
    visit(world.status, World::rootNames[1]);
    visit(world.allConfig, World::rootNames[2]);
    visit(world.allStatus, World::rootNames[3]);
    std::ranges::sort(slots, {}, &Slot::path);
  }

  Slots slots;

 private:
  /// Notes where each owned entity is owned.
  template <class T>
  void own(Ptr<T> const& entity, std::string const& path) {
    if constexpr (requires { typename T::Attr; }) {
      ownedAt_.try_emplace(entity.get(), path);
      T::Attr::Published::forEach([&]<class A>(A) {
        if constexpr (A::kind == Model::Kind::owned) {
          T const& owner = *entity;
          for (auto const& member : owner.*A::field) {
            own((owner.*A::get)(member->fwkKey()), keyed(path, A::name, member->fwkKey()));
          }
        }
      });
    } else {
      ownedAt_.try_emplace(entity.get(), path);
    }
  }

  static std::string keyed(std::string const& path, char const* attribute, unsigned key) {
    return path + "/" + attribute + "[" + std::to_string(key) + "]";
  }
  static std::string keyed(std::string const& path, char const* attribute,
                           Kiv::String8 const& key) {
    return path + "/" + attribute + "[" + shortened(key) + "]";
  }

  template <class T>
  std::string shown(T const& value) const {
    if constexpr (std::is_same_v<T, Kiv::String8>) {
      return shownText(value);
    } else if constexpr (requires { typename T::Element; }) {
      if (!value) return std::string(none);
      auto const at = ownedAt_.find(value.get());
      if (at != ownedAt_.end()) return "the one at " + at->second;
      return "the orphan <" + shortened(value->name()) + ">" + ownValues(*value);
    } else if constexpr (requires { value.value(); }) {
      return std::to_string(value.value());
    } else {
      return std::to_string(static_cast<std::uint64_t>(value));
    }
  }

  /// What an entity that nothing owns holds of its own, for want of any name that all ends share:
  /// an orphan and a child that its owner let go of may have one name, and seldom one content.
  template <class T>
  std::string ownValues(T const& entity) const {
    std::string values;
    if constexpr (requires { typename T::Attr; }) {
      T::Attr::Published::forEach([&]<class A>(A) {
        if constexpr (Model::SingleAttribute<A> && A::kind != Model::Kind::reference) {
          values += shown((entity.*A::get)()) + ",";
        }
      });
    } else if constexpr (std::is_same_v<T, Descriptor>) {
      std::apply(
          [&](auto const&... parameter) {
            ((values += shown((entity.*parameter.get)()) + ","), ...);
          },
          SmbusOmek::busParameters);
    }
    if (values.empty()) return "";
    std::uint32_t hash = 2166136261U;
    for (char const byte : values) hash = (hash ^ static_cast<std::uint8_t>(byte)) * 16777619U;
    std::array<char, 12> digits{};
    std::snprintf(digits.data(), digits.size(), " #%08x", hash);
    return digits.data();
  }

  void note(std::string path, std::string value, char const* type, char const* attribute,
            Kiv::Entity const* place = nullptr) {
    slots.push_back({std::move(path), std::move(value), type, attribute, place});
  }

  template <class T>
  static Kiv::Entity const* placeOf(T const& value) {
    if constexpr (requires { typename T::Element; }) {
      return value.get();
    } else {
      return nullptr;
    }
  }

  /// An owned entity's slots lie under its owner's collection alone: what leads to it from
  /// elsewhere names it by that path, and a write that another end makes to it there counts
  /// wherever this end reaches it from. Only what nothing owns lies under each way to it.
  template <class T>
  bool liesAt(Ptr<T> const& entity, std::string const& path) const {
    auto const at = ownedAt_.find(entity.get());
    return at == ownedAt_.end() || at->second == path;
  }

  template <class T>
  void visit(Ptr<T> const& entity, std::string const& path) {
    if (!entity || onTheWay_.contains(entity.get()) || !liesAt(entity, path)) return;
    onTheWay_.insert(entity.get());
    if constexpr (requires { typename T::Attr; }) {
      T::Attr::Published::forEach([&]<class A>(A) { visitAttribute<A>(*entity, path); });
    } else if constexpr (std::is_same_v<T, Descriptor>) {
      std::apply(
          [&](auto const&... parameter) {
            (note(path + "/" + Descriptor::attributeName(parameter.id),
                  shown((entity.get()->*parameter.get)()), "OmekDesc",
                  Descriptor::attributeName(parameter.id)),
             ...);
          },
          SmbusOmek::busParameters);
      char const* const device = Descriptor::attributeName(Descriptor::deviceAttrId);
      note(path + "/" + device, shown(entity->device()), "OmekDesc", device,
           entity->device().get());
      visit(entity->device(), path + "/" + device);
    }
    onTheWay_.erase(entity.get());
  }

  template <class A, class T>
  void visitAttribute(T const& entity, std::string const& path) {
    if constexpr (Model::CollectionAttribute<A>) {
      for (auto const& member : entity.*A::field) {
        std::string at = keyed(path, A::name, member->fwkKey());
        auto const value = (entity.*A::get)(member->fwkKey());
        note(at, shown(value), T::Attr::shortName, A::name, placeOf(value));
        if constexpr (requires { typename A::Value::Element; }) visit(value, at);
      }
    } else {
      auto const value = (entity.*A::get)();
      note(path + "/" + A::name, shown(value), T::Attr::shortName, A::name, placeOf(value));
      if constexpr (A::kind == Model::Kind::reference) visit(value, path + "/" + A::name);
    }
  }

  std::map<Kiv::Entity const*, std::string> ownedAt_;
  std::set<Kiv::Entity const*> onTheWay_;
};

/// The slots whose values differ between `before` and `after`, each with its value in `after`.
Slots changes(Slots const& before, Slots const& after) {
  Slots changed;
  auto old = before.begin();
  auto now = after.begin();
  while (old != before.end() || now != after.end()) {
    if (now == after.end() || (old != before.end() && old->path < now->path)) {
      changed.push_back({old->path, std::string(nothing), old->type, old->attribute});
      ++old;
    } else if (old == before.end() || now->path < old->path) {
      changed.push_back(*now++);
    } else {
      if (old->value != now->value) changed.push_back(*now);
      ++old;
      ++now;
    }
  }
  return changed;
}

/// The slots of `after` under a place that leads to another entity than in `before`, and that
/// `changed` does not hold. An end that puts an entity in a place writes all that lies there, be
/// it what another entity held.
Slots renewed(Slots const& before, Slots const& after, Slots const& changed) {
  std::set<std::string> places;
  auto old = before.begin();
  for (Slot const& now : after) {
    while (old != before.end() && old->path < now.path) ++old;
    bool const isSame = old != before.end() && old->path == now.path;
    if (isSame && old->place != now.place && old->place && now.place) places.insert(now.path);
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
    if (now == after.end() || (old != before.end() && old->path < now->path)) {
      if (old->place) places.push_back(old->path);
      ++old;
    } else if (old == before.end() || now->path < old->path) {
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
  explicit Books(std::vector<World> worlds) : worlds_(std::move(worlds)), writes_(worlds_.size()) {
    for (World const& world : worlds_) seen_.push_back(Survey(world).slots);
    settle();
  }

  void look(unsigned end) {
    Slots now = Survey(worlds_.at(end)).slots;
    for (Slot const& slot : changes(seen_[end], now)) {
      Line& line = lineOf(slot);
      std::vector<std::size_t> const givers = giversOf(line, slot.value);
      if (givers.empty()) {
        // Gone by the next record, or the end's model's answer to it; see `judge`.
        line.strays.emplace(end, slot.value);
        continue;
      }
      // Whichever of them it was, the end has seen what all of them had seen.
      std::set<std::size_t> common = pastOf(line, givers.front());
      for (std::size_t const each : givers) {
        std::set<std::size_t> const past = pastOf(line, each);
        std::erase_if(common, [&](std::size_t write) { return !past.contains(write); });
      }
      line.seen[end].insert(common.begin(), common.end());
    }
    seen_[end] = std::move(now);
  }

  void wrote(unsigned end) {
    Slots now = Survey(worlds_.at(end)).slots;
    Slots const changed = changes(seen_[end], now);
    std::set<std::string> done;
    for (Slot const& slot : changed) {
      add(lineOf(slot), end, slot);
      done.insert(slot.path);
    }
    for (Slot const& slot : renewed(seen_[end], now, changed)) {
      add(lineOf(slot), end, slot);
      done.insert(slot.path);
    }
    // A place that leads elsewhere, or nowhere, holds nothing of what the end does not hold
    // there: a slot that another end wrote under it, unseen, crossed this write. The place itself
    // is written, even where the new entity looks as the old one did.
    for (std::string const& place : placesWritten(seen_[end], now)) {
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
    seen_[end] = std::move(now);
  }

  void eventIs(std::string event) { event_ = std::move(event); }

  std::string verdict() {
    for (unsigned end = 0; end < worlds_.size(); ++end) look(end);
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
  };

  /// The writes to one slot since the last quiet point, the first of them what it held then.
  struct Line {
    std::string attribute;
    std::vector<Write> writes;
    /// By end, the writes that it has seen.
    std::vector<std::set<std::size_t>> seen;
    /// The values that no write gave the slot, and which end saw each.
    std::set<std::pair<unsigned, std::string>> strays;
  };

  /// Empty if the ends agree on the slot at `path`, and it has lost no write.
  std::string faultAt(std::string const& path) {
    std::vector<std::string> values;
    for (Slots const& slots : seen_) values.push_back(valueAt(slots, path));
    auto const line = lines_.find(path);
    std::string const slot =
        path + (line != lines_.end() ? " (" + line->second.attribute + ")" : "");
    if (std::ranges::any_of(values, [&](auto const& each) { return each != values.front(); })) {
      std::string fault = slot + ": the ends disagree:";
      for (unsigned end = 0; end < values.size(); ++end) {
        fault += std::string(end == 0 ? " " : ", ") + letter(end) + " holds " + values[end];
      }
      return fault + (line == lines_.end()
                          ? ", and none of them wrote it since the last quiet point\n"
                          : ".\n" + story(line->second));
    }
    // A slot whose entity has gone from its place went with it, by the writes to that place.
    if (line == lines_.end() || (values.front() == nothing && isGone(path))) return "";
    std::string fault = judge(slot, line->second, values.front());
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

  /// Whether no end has an entity at any place on the way to `path`.
  bool isGone(std::string const& path) const {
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
      line.writes.push_back({std::nullopt, valueAt(settled_, slot.path), "", {}});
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

  void add(Line& line, unsigned end, Slot const& slot) { add(line, end, slot.value); }
  void add(Line& line, unsigned end, std::string const& value) {
    line.writes.push_back({end, value, event_, line.seen[end]});
    line.seen[end].insert(line.writes.size() - 1);
    ++recentWrites_;
    ++writes_[end][line.attribute];
  }

  static std::vector<std::size_t> giversOf(Line const& line, std::string const& value) {
    std::vector<std::size_t> givers;
    for (std::size_t i = 0; i < line.writes.size(); ++i) {
      if (line.writes[i].value == value) givers.push_back(i);
    }
    return givers;
  }

  static std::set<std::size_t> pastOf(Line const& line, std::size_t write) {
    std::set<std::size_t> past = line.writes[write].past;
    past.insert(write);
    return past;
  }

  /// The writes that came after `write` knowing it.
  static std::vector<std::size_t> followersOf(Line const& line, std::size_t write) {
    std::vector<std::size_t> followers;
    for (std::size_t i = 0; i < line.writes.size(); ++i) {
      if (line.writes[i].past.contains(write)) followers.push_back(i);
    }
    return followers;
  }

  std::string judge(std::string const& slot, Line const& line, std::string const& value) {
    std::vector<std::size_t> const givers = giversOf(line, value);
    // The ends' models made it of what arrived, as a group does of its members' presence: every
    // end that did not write what it holds has seen it come.
    if (givers.empty()) return "";
    for (std::size_t i = 1; i < line.writes.size(); ++i) {
      if (line.writes[i].value != value && followersOf(line, i).empty()) ++crossed_;
    }
    if (std::ranges::any_of(givers, [&](auto each) { return followersOf(line, each).empty(); })) {
      return "";
    }
    std::size_t const giver = givers.back();
    std::size_t const lost = followersOf(line, giver).back();
    return slot + ": every end holds " + value + ", " + whence(line, giver) + "; but " +
           letter(*line.writes[lost].end) + " had seen that when it wrote " +
           line.writes[lost].value + " (#" + std::to_string(lost) + ", in " +
           line.writes[lost].event + "), and that write is lost.\n" + story(line);
  }

  static std::string whence(Line const& line, std::size_t write) {
    Write const& each = line.writes[write];
    if (!each.end) return "as at the last quiet point";
    return std::string("as ") + letter(*each.end) + " wrote it (#" + std::to_string(write) +
           ", in " + each.event + ")";
  }

  /// The writes to the slot, for a line of the verdict.
  static std::string story(Line const& line) {
    std::string told = "    writes: #0 " + line.writes[0].value + " at the last quiet point";
    std::size_t const shown = 16;
    std::size_t const first = line.writes.size() > shown ? line.writes.size() - shown : 1;
    if (first > 1) told += "; ...";
    for (std::size_t i = first; i < line.writes.size(); ++i) {
      Write const& each = line.writes[i];
      told += "; #" + std::to_string(i) + " " + letter(*each.end) + " wrote " + each.value +
              " in " + each.event;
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
    settled_ = seen_.front();
    lines_.clear();
    placeWrites_.clear();
    recentWrites_ = 0;
  }

  std::vector<World> worlds_;
  /// By end, the slots as it last looked or wrote.
  std::vector<Slots> seen_;
  Slots settled_;
  std::map<std::string, Line> lines_;
  /// Since the last quiet point, the places that an end made lead elsewhere or nowhere, each as
  /// the path under it.
  struct PlaceWrite {
    std::string under;
    unsigned end;
    std::string event;
  };
  std::vector<PlaceWrite> placeWrites_;
  std::string event_ = "the start";
  std::size_t recentWrites_ = 0;
  std::size_t crossed_ = 0;
  std::vector<std::map<std::string, unsigned>> writes_;
};

History::History(std::vector<World> worlds) : books_(std::make_unique<Books>(std::move(worlds))) {}

History::History(History&&) noexcept = default;

History& History::operator=(History&&) noexcept = default;

History::~History() = default;

void History::look(unsigned end) { books_->look(end); }

void History::wrote(unsigned end) { books_->wrote(end); }

void History::eventIs(std::string event) { books_->eventIs(std::move(event)); }

std::string History::verdict() { return books_->verdict(); }

std::size_t History::recentWrites() const { return books_->recentWrites(); }

std::size_t History::largestWorld() const { return books_->largestWorld(); }

std::size_t History::crossed() const { return books_->crossed(); }

std::vector<std::map<std::string, unsigned>> const& History::writes() const {
  return books_->writes();
}

}  // namespace TestSupport
