// A link end without a socket, for tests that drive the adapters of collections by hand.
#pragma once

#include <gmock/gmock.h>
#include <kiv/log/AttrCodec.h>
#include <kiv/log/Demuxer.h>
#include <kiv/log/LinkRecords.h>
#include <morlex/Morlex.h>
#include <support/Records.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace TestSupport::Collections {

using namespace Hardware::Morlex;
using namespace Kiv::NboAttrLog;
using Kiv::Ptr;
using testing::ElementsAre;
using testing::IsEmpty;
using Lines = std::vector<std::string>;

/// The most bytes of a text that one record carries.
constexpr std::size_t pieceBytes = 32731;
/// With this capacity a flow-out must pause after each member.
constexpr std::size_t tight = Out::flowOutReserve;

/// Makes the record that `bytes` begin with the current one of `in`.
inline MsgHeader load(In& in, std::string_view bytes) {
  while (!bytes.empty()) {
    auto const space = in.freeSpace();
    std::size_t const count = bytes.copy(reinterpret_cast<char*>(space.data()), space.size());
    in.received(count);
    bytes.remove_prefix(count);
  }
  MsgHeader header;
  EXPECT_TRUE(in.nextRecord(header));
  return header;
}

/// What the payloads of an entity's collections begin with.
enum class Keys { names, numbers };

/// A line for each record of `adapter`, such as "begin 258", "258 port7" or "-259 3". Records of
/// the other attributes are left out.
inline Lines trace(std::vector<Record> const& all, Adapter const& adapter, Keys keys) {
  Lines lines;
  for (Record const& each : all) {
    if (each.id != adapter.entityId().value()) continue;
    std::size_t const first = numberAt(each.payload, 0, 4);
    AttrCodec const* const attribute = adapter.schema().addressee(each.attribute);
    if (each.attribute == markerAttrId) {
      constexpr std::array types{"begin ", "abort ", "end "};
      lines.push_back(types.at(numberAt(each.payload, 4, 1)) + std::to_string(first));
    } else if (attribute && attribute->isCollection()) {
      lines.push_back(
          std::to_string(each.attribute) + " " +
          (keys == Keys::names ? each.payload.substr(4, first) : std::to_string(first)));
    }
  }
  return lines;
}

class End {
 public:
  explicit End(std::size_t capacity = 1 << 20) : demuxer(Kiv::make<Demuxer>(capacity)) {
    demuxer->open(false);
    demuxer->acceptOrphans();
  }

  Ptr<Out> const& out() const { return demuxer->out(); }

  /// An adapter that has no id yet.
  template <class T>
  Ptr<typename T::KivNboAttrLogSa> attach(Ptr<T> const& entity, std::uint32_t flags = 0) const {
    Ptr<Adapter> const adapter = entity->kivNboAttrLogSaIs(flags | Adapter::weakNotifier,
                                                           Adapter::defaultBaseArg, out(), nullptr);
    return Kiv::dynamicPtrCast<typename T::KivNboAttrLogSa>(adapter);
  }

  /// An adapter whose id the peer knows, and that owes nothing.
  template <class T>
  auto stream(Ptr<T> const& entity, std::uint32_t flags = 0) const {
    auto const adapter = attach(entity, flags);
    adapter->kivOnInit();
    adapter->announcedAs(Adapter::Role::root);
    return adapter;
  }

  /// Empties the output. Leaves out the acknowledgements that a received record makes due, which
  /// the two-writer tests look at.
  std::vector<Record> written() const {
    auto const bytes = out()->unsent();
    auto all = records({reinterpret_cast<char const*>(bytes.data()), bytes.size()});
    std::erase_if(all, isAck);
    out()->sent(bytes.size());
    return all;
  }

  /// Fills the output once.
  std::vector<Record> turn() const {
    demuxer->runFlowOuts();
    return written();
  }

  /// Runs the flow-outs until nobody can get on.
  std::vector<Record> flush() const {
    std::vector<Record> all = written();
    for (int turns = 0; demuxer->hasFlowOutWork(); ++turns) {
      if (turns == 10'000) throw std::runtime_error("the flow-outs never come to rest");
      std::ranges::move(turn(), std::back_inserter(all));
    }
    return all;
  }

  void receive(std::string const& bytes) const {
    for (Record const& each : records(bytes)) linkRecords.receive(load(*demuxer->in(), each.bytes));
  }

  /// Lets `adapter` read one record from an input that is not its link's.
  void offer(Adapter& adapter, std::int32_t attribute, std::string const& payload) const {
    auto const in = Kiv::make<In>(demuxer.get());
    load(*in, record(adapter.entityId().value(), attribute, payload));
    adapter.handleAttrDeserialization(attribute, {}, static_cast<unsigned>(payload.size()), in);
  }

  Ptr<Demuxer> demuxer;
  /// What a link would hand the records to.
  mutable Mounts mounts{*demuxer};
  mutable LinkRecords linkRecords{*demuxer, mounts};
};

}  // namespace TestSupport::Collections
