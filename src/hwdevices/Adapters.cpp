#include <hwdevices/Adapters.h>
#include <kiv/log/ValueCodecOf.h>
#include <kiv/log/WriteGate.h>

#include <array>
#include <utility>

using namespace Hardware;
using namespace Kiv::NboAttrLog;

namespace Kiv::NboAttrLog {

// clang-format off
template <class Id>
requires std::derived_from<Id, ByteId<Id>>
struct WireValue<Id> : WireByte<Id> {};
// clang-format on

template <>
struct WireValue<SmbusAddrSize> : WireEnum<SmbusAddrSize, SmbusAddrSizeInstance> {};
template <>
struct WireValue<SmbusDelay> : WireEnum<SmbusDelay, SmbusDelayInstance> {};
template <>
struct WireValue<SmbusTimeout> : WireEnum<SmbusTimeout, SmbusTimeoutInstance> {};

}  // namespace Kiv::NboAttrLog

namespace {

using Desc = SmbusOmek::OmekDesc;

constexpr auto parameters = std::apply(
    []<class... P>(P... each) {
      return std::tuple{valueCodec<Desc, P::get, P::set>(each.id, Desc::attributeName(each.id))...};
    },
    SmbusOmek::busParameters);

constexpr auto parameterTable = std::apply(
    [](auto const&... codec) { return std::array<AttrCodec const*, sizeof...(codec)>{&codec...}; },
    parameters);

template <class T>
constexpr LogSchema schemaOf(char const* typeName, std::span<AttrCodec const* const> codecs = {},
                             bool (*isBuiltAlike)(Kiv::LoggedEntity const&,
                                                  Kiv::LoggedEntity const&) = nullptr) {
  return {.typeName = typeName,
          .attributes = codecs,
          .newAdapter = newAdapterOf<T>,
          .newEntity = newEntityOf<T>,
          .isBuiltAlike = isBuiltAlike};
}

/// A descriptor is built from its device, which never changes.
bool haveOneDevice(Kiv::LoggedEntity const& one, Kiv::LoggedEntity const& other) {
  return static_cast<Desc const&>(one).device() == static_cast<Desc const&>(other).device();
}

constexpr LogSchema deviceSchema = schemaOf<SmbusDevice>("Hardware::SmbusDevice");
constexpr LogSchema plainDescSchema = schemaOf<OmekDesc>("Hardware::OmekDesc");
constexpr LogSchema gpoSchema = schemaOf<Fru::Gpo>("Fru::Gpo");
constexpr LogSchema descSchema =
    schemaOf<Desc>("SmbusOmek::OmekDesc", parameterTable, haveOneDevice);

}  // namespace

LogSchema const& SmbusDevice::_logSchema() { return deviceSchema; }
LogSchema const& OmekDesc::_logSchema() { return plainDescSchema; }
LogSchema const& Fru::Gpo::_logSchema() { return gpoSchema; }
LogSchema const& Desc::_logSchema() { return descSchema; }

void Desc::KivNboAttrLogSa::serializeArguments(Kiv::Ptr<Out> const& out) {
  auto const& descriptor = static_cast<Desc const&>(*loggedEntity());
  out << referenceTo(descriptor.device().get(), out, /*isArgument=*/true);
  std::apply([&](auto const&... codec) { (out << ... << codec.encoded(descriptor)); }, parameters);
}

void Desc::KivNboAttrLogSa::argumentsAnnounced() {
  if (hasUnifiedEntityId() || !notesWrites(*this)) return;
  std::uint64_t const number = nboAttrLogOut()->recordNumber();
  auto const one = [&](AttrCodec const& codec) {
    bool const owed = slotNotes() && slotNotes()->owes(codec.id);
    bool const news = isNews(codec.id) && !codec.holdsInitial(*this);
    newsSent(codec.id);
    if (owed || news) slotNotesIs().note(codec.id, number, forgettableUpTo(*this));
  };
  std::apply([&](auto const&... codec) { (one(codec), ...); }, parameters);
}

bool Desc::KivNboAttrLogSa::namesInArguments(Kiv::Entity const& target) const {
  auto const* const descriptor = static_cast<Desc const*>(loggedEntity());
  return descriptor && descriptor->device().get() == &target;
}

void Desc::KivNboAttrLogSa::keepOwnArguments(Arguments& arguments, Kiv::LoggedEntity const& present,
                                             Kiv::Ptr<Out> const& out,
                                             Kiv::NboAttrLog::Demuxer const* demuxer) {
  auto const& descriptor = static_cast<Desc const&>(present);
  auto const adapter = present.kivNboAttrLogSa(out);
  if (!adapter) {
    // The link has not brought the descriptor yet. What this end wrote to it that the link that
    // fell left unacknowledged, or while no link stood, goes out again once it has, and the
    // announcement only restates what it had.
    if (!demuxer) return;
    auto const keep = [&]<std::size_t... i>(std::index_sequence<i...>) {
      auto const one = [&](auto const& codec, auto& argument) {
        if (demuxer->owesAgain(present, codec.id)) argument = codec.value(descriptor);
      };
      (one(std::get<i>(parameters), std::get<i + 1>(arguments)), ...);
    };
    return keep(std::make_index_sequence<std::tuple_size_v<decltype(parameters)>>());
  }
  // An argument is the parameter's slot. The descriptor's announcer arbitrates it, and writes it
  // in its own announcement; in an announcement of the owner's announcer, which names the
  // descriptor by our id, it is only restated. One that crossed our own write of it is held off
  // as the parameter's own record would be.
  bool const restates = !adapter->hasUnifiedEntityId();
  auto const keep = [&]<std::size_t... i>(std::index_sequence<i...>) {
    auto const one = [&](auto const& codec, auto& argument) {
      if (restates || !takesReceived(*adapter, codec.id)) argument = codec.value(descriptor);
    };
    (one(std::get<i>(parameters), std::get<i + 1>(arguments)), ...);
  };
  keep(std::make_index_sequence<std::tuple_size_v<decltype(parameters)>>());
}

auto Desc::KivNboAttrLogSa::deserializeArguments(In& in, Kiv::StreamAdapter const* owner)
    -> Arguments {
  auto const device = in.nextEntity<SmbusDevice>();
  if (owner) owner->channelModeIs(ChannelEntry::modeStructure);
  Demuxer* const demuxer = owner ? owner->streamDemuxer() : in.demuxer();
  auto const readAll = [&]<class... Value>(ValueCodec<Value> const&...) {
    return Arguments{device, WireValue<Value>::read(in, demuxer)...};
  };
  return std::apply(readAll, parameters);
}
