// A stream adapter's life, and the frame around every record that it receives.
#include <gmock/gmock.h>
#include <kiv/log/AttrCodec.h>
#include <kiv/object/Dir.h>
#include <morlex/Morlex.h>
#include <morlex/attrlog/SfpPlusControllerConfigAdapter.h>
#include <support/Raises.h>
#include <support/Reactors.h>
#include <support/Smbus.h>

#include "LinkEnd.h"

namespace TestSupport {
namespace {

using namespace Hardware::Morlex;
using namespace Kiv::NboAttrLog;
using Kiv::Ptr;
using Support::raises;
using Port = SfpPlusControllerConfig;
using Channel = Adapter::ChannelEntry;

// The fixture is itself one end of a link, so unqualified calls such as stream(), receive() and
// sent() mean that end. A test that needs a second output makes another LinkEnd. The port starts
// with the fixture as its only holder, which is the baseline for the reference counts below.
class StreamAdapter : public testing::Test, protected LinkEnd {
 protected:
  /// Hands `adapter` a record on an input that is not its link's.
  static void show(Adapter& adapter, int id, std::string const& payload) {
    auto const in = Kiv::make<In>();
    load(*in, record(3, id, payload));
    // The length counts the payload alone, not what record() puts around it.
    adapter.handleAttrDeserialization(id, {}, static_cast<unsigned>(payload.size()), in);
  }

  Ptr<Port> port = sfpPlusControllerConfigFactory("p");
};

TEST_F(StreamAdapter, EachOutputHasOneWhoseReactorGoesFirst) {
  // Creating an adapter without an output raises an exception, while looking one up or deleting
  // one without an output merely gives null.
  EXPECT_THAT([&] { port->kivNboAttrLogSaIs(0, 1, nullptr, nullptr); },
              raises<Kiv::RangeException>("null ValidPtr"));
  auto const client = Support::attach<Port::Notifiee>(port);
  LinkEnd const other;
  auto const first = stream(port);
  EXPECT_FALSE(port->kivNboAttrLogSa(other.out));
  auto const second = other.stream(port);
  // The client was attached first, yet the newest adapter's reactor is at the head of the list.
  EXPECT_EQ(port->notifieeList().head(), second->kivNboAttrLogSaAdapter());
  EXPECT_EQ(port->kivNboAttrLogSa(other.out), second);
  EXPECT_FALSE(port->kivNboAttrLogSa(nullptr));

  // Asking again replaces the creator's flags, and none of the framework's.
  Ptr<Adapter> const again =
      port->kivNboAttrLogSaIs(Adapter::streamMuted | Adapter::handlingScheduledFlowOut, 1, out, {});
  EXPECT_EQ(again, first);
  // The request contained handlingScheduledFlowOut, which is absent, and did not contain
  // directWrite or notifyOn, which are set. The call therefore cannot raise or clear the bits that
  // the framework manages.
  EXPECT_EQ(first->kiv_bitSet().word(),
            Adapter::streamMuted | Adapter::directWrite | Adapter::notifyOn);

  EXPECT_EQ(port->kivNboAttrLogSaDel(out), first);
  // Deleting the adapter also takes it off the demultiplexer.
  EXPECT_EQ(demuxer->reactors(), 0U);
  EXPECT_FALSE(port->kivNboAttrLogSaDel(nullptr));

  // Switched off, and the entity's only one, it is still the one of its output, and asking again
  // gives no second one.
  auto const alone = sfpPlusControllerConfigFactory("alone");
  auto const off = other.stream(alone);
  off->hasNotificationActiveIs(false);
  EXPECT_EQ(alone->kivNboAttrLogSa(other.out), off);
  EXPECT_EQ(alone->kivNboAttrLogSaIs(0, 1, other.out, nullptr), off);
}

// `notifyOn` is the creator's to clear; whether the peer knows the id is the link's own business.
TEST_F(StreamAdapter, NewOneHasNotifyOnAndWritesOnlyOnceThePeerKnowsItsId) {
  auto const adapter = port->kivNboAttrLogSaIs(Adapter::notifyOn, 1, out, nullptr);
  EXPECT_TRUE(adapter->has(Adapter::notifyOn));
  // Asking again without the flag does not switch it off; only set() does, further down.
  EXPECT_TRUE(port->kivNboAttrLogSaIs(0, 1, out, nullptr)->has(Adapter::notifyOn));
  port->as0Is(1);
  EXPECT_EQ(sent(), Ids{});

  adapter->kivOnInit();
  adapter->announcedAs(Adapter::Role::root);
  port->as0Is(0);
  // One record, for the write just made. Later writes alternate between 0 and 1 so that each is a
  // real change.
  EXPECT_EQ(sent(), Ids{260});
  adapter->set(Adapter::notifyOn, false);
  port->as0Is(1);
  EXPECT_EQ(sent(), Ids{});
  adapter->set(Adapter::notifyOn, true);
  port->as0Is(0);
  EXPECT_EQ(sent(), Ids{260});
}

TEST_F(StreamAdapter, OnlyAStrongOneHoldsItsEntity) {
  for (std::uint32_t const flags : {0U, std::uint32_t{Adapter::weakNotifier}}) {
    Ptr<Adapter> adapter = port->kivNboAttrLogSaIs(flags, 1, out, nullptr);
    EXPECT_EQ(port->references(), flags == 0 ? 2U : 1U);
    // This variable is the adapter's only holder: neither the entity nor the link keeps it alive,
    // so it leaves the entity's list at once.
    adapter = nullptr;
    EXPECT_EQ(port->references(), 1U);
    EXPECT_EQ(port->notifieeList().count(), 0U);
  }
}

TEST_F(StreamAdapter, ReactorThatOutlivesItsAdapterDoesNothing) {
  Ptr<Kiv::EntityReactor> const reactor = stream(port)->kivNboAttrLogSaAdapter();
  port->kivNboAttrLogSaDel(out);
  // Called straight through the reactor, as a walk already under way might do after the adapter
  // has gone.
  static_cast<Port::Notifiee&>(*reactor).onAs0();
  reactor->onNotificationException(260);
  EXPECT_FALSE(reactor->kivReactor());
  // Only the release of the id, which goes out as the adapter leaves.
  EXPECT_EQ(sent(), Ids{131});
}

TEST_F(StreamAdapter, MessageChannelFindsAnotherAdapterOnIt) {
  auto const channel = Kiv::make<Channel>();
  std::array<LinkEnd, 3> const ends;
  std::vector<Ptr<Adapter>> adapters;
  for (LinkEnd const& end : ends) {
    adapters.push_back(
        port->kivNboAttrLogSaIs(0, 1, end.out, &end == &ends[1] ? nullptr : channel.get()));
    adapters.back()->kivOnInit();
  }
  EXPECT_EQ(port->kivNboAttrLogSaForMsgChannel(adapters[2]), adapters[0]);
  // Having no channel is not a channel in common, so the middle adapter finds nobody.
  EXPECT_FALSE(port->kivNboAttrLogSaForMsgChannel(adapters[1]));

  ends[0].receive(record(3, 258, u64(0)));
  // The mode belongs to the channel and is moved by what its adapters receive: record 258 brings
  // it to the structure mode, and 135 with value 0 to the sync mode.
  EXPECT_EQ(channel->mode(), Channel::modeStructure);
  ends[0].receive(record(3, 135, u32(0)));
  EXPECT_EQ(channel->mode(), Channel::modeSync);
}

TEST_F(StreamAdapter, WhatItMissedWhileSwitchedOffOrAZombieIsMadeGood) {
  auto const adapter = stream(port);
  Kiv::EntityReactor& reactor = *adapter->kivNboAttrLogSaAdapter();
  for (bool const asZombie : {false, true}) {
    // Switched off through the reactor here and on through the adapter below, since both must
    // report one common state. The zombie form also marks the two for deletion.
    asZombie ? adapter->kivDoZombieReactors(true) : reactor.hasNotificationActiveIs(false);
    EXPECT_FALSE(adapter->hasNotificationActive() || reactor.hasNotificationActive());
    EXPECT_EQ(adapter->kivMarkedForDeletion() && reactor.kivMarkedForDeletion(), asZombie);
    // A change made while nobody listens. Nothing is sent for it now, but attribute 263 must be
    // among what goes out after switching on.
    port->generationIdIs(port->generationId() + 1);
    EXPECT_EQ(flowOut(), Ids{});

    asZombie ? adapter->kivDoZombieReactors(false) : adapter->hasNotificationActiveIs(true);
    EXPECT_EQ(port->notifieeList().head(), &reactor);
    EXPECT_THAT(flowOut(), testing::Contains(263));
  }
}

/// Calls whatever could use an entity, an output, a demultiplexer or a flow-out.
void exercise(Adapter& adapter) {
  Kiv::String8 const name("k");
  // Nothing is checked here: a caller relies on each call returning without an exception or a
  // crash. Several arguments are null on purpose, and the order runs from setting up, through
  // sending and receiving, to remounting.
  adapter.kivOnInit();
  adapter.doNotification(258, &name);
  adapter.doNotification(259, &name);
  adapter.doThis();
  adapter.handleAttrFlowOut(0);
  adapter.freeResyncState(nullptr);
  adapter.kivInstantiateSerialize();
  adapter.doSerializeOrphan();
  adapter.sendTransactionMarker(258, Adapter::attrTransactionBegin, 0);
  adapter.handleAttrTransaction(258, Adapter::attrTransactionEnd, 0);
  adapter.handleAttrDeserialization(300, {}, 0, nullptr);
  adapter.syncModeIs(Adapter::syncModeResync);
  adapter.onNotificationException(258);
  adapter.doRemountSelf(nullptr);
}

TEST_F(StreamAdapter, WeakOneLetsGoOfItsDeadEntityForGood) {
  auto const adapter = stream(port);
  adapter->doThis();
  // Drops the last reference, as the adapter is weak. The entity dies here, and the adapter has
  // just its id left to give up.
  port = nullptr;
  EXPECT_FALSE(adapter->kivNotifierEntity());
  EXPECT_EQ(flowOut(), Ids{releaseAttrId});
  exercise(*adapter);
  // A usable output must not bring the adapter back to life: it stays off the demultiplexer.
  adapter->doRemountSelf(out);
  exercise(*adapter);
  EXPECT_EQ(demuxer->reactors(), 0U);
}

// Switched off, it is not among the entity's reactors and hears nothing of the entity's death. It
// must neither keep the entity alive nor be left pointing into it, whatever the link does
// meanwhile.
TEST_F(StreamAdapter, WeakOneThatIsSwitchedOffNeitherHoldsNorOutlivesItsEntity) {
  for (bool const asZombie : {false, true}) {
    for (bool const isUsedWhileOff : {false, true}) {
      SCOPED_TRACE(testing::Message() << asZombie << isUsedWhileOff);
      port = sfpPlusControllerConfigFactory("p");
      auto const adapter = stream(port);
      asZombie ? adapter->kivDoZombieReactors(true) : adapter->hasNotificationActiveIs(false);
      EXPECT_EQ(port->references(), 1U);

      // The presence object can be held without holding the entity, and so can prove that the
      // entity is really gone.
      auto const presence = port->presence();
      port = nullptr;
      ASSERT_FALSE(presence->entity());
      EXPECT_FALSE(adapter->kivNotifierEntity());
      if (isUsedWhileOff) {
        // A turn of its flow-out, a value from the peer, and a resynchronization.
        adapter->doThis();
        // The id is not released yet: while switched off, the adapter sends nothing, not even
        // that.
        EXPECT_EQ(flowOut(), Ids{});
        receive(record(3, 259, u8(1)));
        receive(record(3, 135, u32(2)));
      }
      asZombie ? adapter->kivDoZombieReactors(false) : adapter->hasNotificationActiveIs(true);
      // Once on again, it gives up the id as it would have on the death.
      EXPECT_EQ(flowOut(), Ids{releaseAttrId});
      EXPECT_EQ(demuxer->reactors(), 0U);
      exercise(*adapter);
      // The release has already gone out and must not be repeated, whatever is called afterwards.
      EXPECT_EQ(flowOut(), Ids{});
    }
  }

  // Detached while off, it watches nothing more.
  port = sfpPlusControllerConfigFactory("p");
  auto const detached = stream(port);
  detached->hasNotificationActiveIs(false);
  detached->notifierIs(nullptr);
  EXPECT_FALSE(detached->kivNotifierEntity());
}

TEST_F(StreamAdapter, MissingOutputInputOrDemultiplexerCausesNoCrash) {
  port->omekDescIs(Support::makeDescriptor("d"));
  auto const cell = cellStatusFactory("c");
  cell->sfpPlusControllerStatusIs("k");
  for (auto const& entity : std::vector<Ptr<Kiv::LoggedEntity>>{port, cell}) {
    // The cases run from no output at all, through outputs without an input, to one whose input
    // was given no demultiplexer.
    for (Ptr<Out> const& bare :
         {Ptr<Out>(), Kiv::make<Out>(0, nullptr), Kiv::make<Out>(0x10000, nullptr),
          Kiv::make<Out>(0x10000, Kiv::make<In>())}) {
      auto const adapter = entity->kivLogSchema().newAdapter(0, *entity, 1, bare, nullptr);
      adapter->set(Adapter::notifyOn, true);
      show(*adapter, 135, u32(1));
      // Each entity gets a record that fits its own type: 262 with a 32-bit value for the port,
      // 259 with an 8-bit one for the cell.
      entity == port ? show(*adapter, 262, u32(7)) : show(*adapter, 259, u8(1));
      exercise(*adapter);
      EXPECT_FALSE(adapter->flowOut());
    }
  }
}

TEST_F(StreamAdapter, ReceivedValueCountsOneChangeAndNoRead) {
  auto const adapter = stream(port);
  for (int times = 0; times < 2; ++times) {
    // The same value arrives twice. The first changes the port and the second finds it already
    // set, hence one mutation in the end.
    receive(record(3, 259, u8(1)));
    EXPECT_FALSE(adapter->has(Adapter::reactorActive));
  }
  EXPECT_THROW(receive(record(3, 259, u8(2))), Kiv::RangeException);
  // The flag is cleared on the way out of the exception too. If it stayed set, the next record
  // would be refused as re-entry.
  EXPECT_FALSE(adapter->has(Adapter::reactorActive));
  EXPECT_EQ(port->mutationCount(), 1U);
  EXPECT_EQ(port->accessCount(), 0U);
  EXPECT_EQ(sent(), Ids{});
}

TEST_F(StreamAdapter, ReentryIsRefusedBeforeTheReadOnlyCheck) {
  out->peerNameIs("driver");
  // Created with reactorActive already set, as though a record were still being handled. Both
  // refusals would apply, so the message shows which check comes first.
  auto const adapter = stream(port, Adapter::readOnlyProxy | Adapter::reactorActive);
  auto const write = [&] { receive(record(3, 259, u8(1))); };
  EXPECT_THAT(write, raises<Kiv::InternalException>("entity reactor is already active"));
  // The refused call must leave the flag alone, because it belongs to the handling that is
  // supposedly still under way.
  EXPECT_TRUE(adapter->has(Adapter::reactorActive));

  adapter->set(Adapter::reactorActive, false);
  EXPECT_THAT(write, raises<Kiv::InternalException>(
                         "write-update from readonly proxy: p peerName: driver: the peer wrote "
                         "txDisable of p, which this end lets it read but not write"));
  EXPECT_FALSE(adapter->has(Adapter::reactorActive));
}

TEST_F(StreamAdapter, GivenInputIsCheckedDroppedAndAnsweredWithTheOwnValue) {
  auto const adapter = stream(port, Adapter::readOnlyProxy);
  show(*adapter, 259, u8(1));
  show(*adapter, 262, u32(7));
  EXPECT_THROW(show(*adapter, 259, u8(2)), Kiv::RangeException);
  // The two valid records are each answered with the port's own value. The third, out of range,
  // raises an exception and gets no answer, but is counted as an unknown enum value.
  EXPECT_EQ(sent(), (Ids{259, 262}));
  EXPECT_EQ(port->mutationCount(), 0U);
  EXPECT_EQ(demuxer->unknownEnums(), 1U);
}

TEST_F(StreamAdapter, OrphanOfEveryTypeIsBuiltUntouchedAndWritesTheSameRecord) {
  demuxer->acceptOrphans();
  // Must stay first: the loop recognizes the one type that takes a constructor argument by
  // comparing with the front. With six stems of two types each and two directories, there are 15
  // types.
  std::vector<std::string> types{"PymControllerStatus"};
  for (std::string const stem : {"SfpPlusController", "QsfpPlusController", "MboController",
                                 "Cfp2Controller", "PymGroupController", "Cell"}) {
    types.insert(types.end(), {stem + "Config", stem + "Status"});
  }
  types.insert(types.end(), {"AllConfigDir", "AllStatusDir"});

  for (std::string const& type : types) {
    SCOPED_TRACE(type);
    bool const isMember = type == types.front();
    std::string const arguments = isMember ? u64(0) : "";
    receive(orphan("Hardware::Morlex::" + type, "", peerId(0), arguments));
    // Taken out of the demultiplexer, so this pointer keeps the entity while its adapter goes.
    Ptr<Kiv::LoggedEntity> const entity =
        demuxer->reactorDel(Kiv::EntityId(peerId(0)))->loggedEntity();
    EXPECT_EQ(entity->mutationCount() + entity->accessCount(), 0U);

    LinkEnd const onward;
    onward.stream(entity)->doSerializeOrphan();
    // Same type, name and arguments as were received, but under id 3, which the onward link gives
    // its first adapter, in place of the peer's id.
    EXPECT_EQ(std::string(onward.out->unsent().begin(), onward.out->unsent().end()),
              orphan("Hardware::Morlex::" + type, "", 3, arguments));
    // The member is the only type with an argument to write, and the only one for which an access
    // is counted.
    EXPECT_EQ(entity->accessCount(), isMember ? 1U : 0U);
    EXPECT_TRUE(onward.demuxer->hasFlowOutWork());
  }
}

TEST_F(StreamAdapter, SyncModeReachesNamesakesOfTheSameEntityAndItsDirectory) {
  auto const dir = Kiv::make<Kiv::Dir>("dir");
  auto const entry = dir->entryIs(port);
  auto const stranger = sfpPlusControllerConfigFactory("stranger");
  LinkEnd const same, other;
  auto const receiver = stream(port);
  auto const namesake = same.stream(port);
  // Streaming the stranger first uses up the first id on this end, so the port gets a different id
  // here than on the other two ends.
  auto const strangers = other.stream(stranger);
  auto const underAnotherId = other.stream(port);

  // The record names an id. It reaches adapters that have both this id and this entity: the
  // stranger shares only the id, and the last adapter only the entity.
  receive(record(3, 135, u32(2)));
  EXPECT_EQ(receiver->syncMode(), Adapter::syncModeResync);
  EXPECT_EQ(namesake->syncMode(), Adapter::syncModeResync);
  EXPECT_EQ(strangers->syncMode(), Adapter::syncModeNone);
  EXPECT_EQ(underAnotherId->syncMode(), Adapter::syncModeNone);
  // The directory entry follows the received mode as well: value 2 makes it local, and value 1
  // below puts it in sync.
  EXPECT_EQ(entry->state(), Kiv::Dir::Entry::stateLocal);
  receive(record(3, 135, u32(1)));
  EXPECT_EQ(entry->state(), Kiv::Dir::Entry::stateInSync);

  // Switched off, an adapter is no longer among the entity's reactors, and still takes the mode:
  // the receiving one, and a namesake that is its link's only adapter of the entity.
  receiver->hasNotificationActiveIs(false);
  namesake->hasNotificationActiveIs(false);
  underAnotherId->hasNotificationActiveIs(false);
  receive(record(3, 135, u32(2)));
  EXPECT_EQ(receiver->syncMode(), Adapter::syncModeResync);
  EXPECT_EQ(namesake->syncMode(), Adapter::syncModeResync);
  EXPECT_EQ(underAnotherId->syncMode(), Adapter::syncModeNone);
  // The mark set during the change must be gone afterwards, even for an adapter reached while
  // switched off.
  EXPECT_FALSE(namesake->has(Adapter::syncModeChanging));

  // One that has been destroyed, switched on or off, is not reached, and the others still are.
  for (bool const active : {false, true}) {
    LinkEnd const gone;
    // The adapter goes together with its link end at the close of each pass, once while off and
    // once while on.
    gone.stream(port)->hasNotificationActiveIs(active);
  }
  std::size_t listed = 0;
  for (auto* each = port->firstStreamAdapter(); each; each = each->nextOfEntity()) ++listed;
  // Receiver, namesake and the one under another id. The entity's own chain still lists them
  // although they are switched off, and the two destroyed adapters have left it.
  EXPECT_EQ(listed, 3U);
  receive(record(3, 135, u32(1)));
  EXPECT_EQ(receiver->syncMode(), Adapter::syncModeInSync);
  EXPECT_EQ(namesake->syncMode(), Adapter::syncModeInSync);
}

TEST_F(StreamAdapter, SyncModeThatRaisesDoesNotSilenceIt) {
  struct Refusing : Port::KivNboAttrLogSa {
    using Port::KivNboAttrLogSa::KivNboAttrLogSa;
    void syncModeIs(SyncMode /*mode*/) override {
      EXPECT_TRUE(has(syncModeChanging));
      throw std::runtime_error("refused");
    }
  };
  auto const adapter = Kiv::make<Refusing>(0U, port, 1U, out, nullptr);
  // Asks for the adapter of the same output, so it must return the derived one made above and not
  // create a second.
  ASSERT_EQ(stream(port).get(), adapter.get());
  EXPECT_THROW(receive(record(3, 135, u32(2))), std::runtime_error);
  // The exception left while syncModeChanging was set. If the flag had stayed, this write would
  // not be sent.
  port->as0Is(1);
  EXPECT_EQ(sent(), Ids{260});
}

// The entity's own reactor calls the hook of its class directly; everything else goes through the
// virtual table, so that a derived adapter hears of each write that it makes later or on request.
TEST_F(StreamAdapter, DerivedOneOverridesItsHooks) {
  struct Counting : Port::KivNboAttrLogSa {
    using Port::KivNboAttrLogSa::KivNboAttrLogSa;
    void onAs0() override {
      ++calls;
      Port::KivNboAttrLogSa::onAs0();
    }
    int calls = 0;
  };
  auto const adapter = Kiv::make<Counting>(0U, port, 1U, out, nullptr);
  ASSERT_EQ(stream(port).get(), adapter.get());

  port->as0Is(1);
  EXPECT_EQ(sent(), Ids{260});
  // The record went out without the override being called, since the entity's reactor goes to the
  // hook of its own class directly.
  EXPECT_EQ(adapter->calls, 0);

  adapter->doNotification(260, nullptr);
  EXPECT_EQ(sent(), Ids{260});
  EXPECT_EQ(adapter->calls, 1);

  // Leaves too little room for the record, so the write below is put off until flowOut(), which
  // goes through the override.
  leaveFree(16);
  port->as0Is(0);
  sent();
  EXPECT_EQ(flowOut(), Ids{260});
  EXPECT_EQ(adapter->calls, 2);
}

// Both forms of the entity's accessor are virtual, each type's adapter gives its entity as its own
// type, and neither counts a reference.
TEST_F(StreamAdapter, NotifierEntityHasAVirtualFormOfEachConstness) {
  // The return type is narrowed from the base class's entity to Port, so callers that know the
  // adapter's type need no cast.
  static_assert(
      std::is_same_v<decltype(std::declval<Port::KivNboAttrLogSa&>().kivNotifierEntity()), Port*>);
  static_assert(
      std::is_same_v<decltype(std::declval<Port::KivNboAttrLogSa const&>().kivNotifierEntity()),
                     Port const*>);
  struct Asked : Port::KivNboAttrLogSa {
    using Port::KivNboAttrLogSa::KivNboAttrLogSa;
    // Overrides both forms and notes which one ran. The calls below go through the base class, so
    // the notes prove that dispatch is virtual and follows constness.
    Port const* kivNotifierEntity() const override {
      asked.push_back("const");
      return Port::KivNboAttrLogSa::kivNotifierEntity();
    }
    Port* kivNotifierEntity() override {
      asked.emplace_back("mutable");
      return Port::KivNboAttrLogSa::kivNotifierEntity();
    }
    // Mutable, because the const form has to add its note too.
    mutable std::vector<std::string> asked;
  };
  auto const adapter = Kiv::make<Asked>(0U, port, 1U, out, nullptr);
  Kiv::StreamAdapter& base = *adapter;
  auto const references = port->references();
  EXPECT_EQ(std::as_const(base).kivNotifierEntity(), port.get());
  EXPECT_EQ(base.kivNotifierEntity(), port.get());
  EXPECT_THAT(adapter->asked, testing::ElementsAre("const", "mutable"));
  // The accessor gives a plain pointer, so a caller that needs the entity for longer must hold it
  // itself.
  EXPECT_EQ(port->references(), references);

  adapter->notifierIs(nullptr);
  EXPECT_FALSE(std::as_const(base).kivNotifierEntity());
  EXPECT_FALSE(base.kivNotifierEntity());
}

TEST_F(StreamAdapter, SwitchedOffItStillGuardsItsGroupAgainstOrphanMembers) {
  auto const readOnly = pymGroupControllerStatusFactory("readOnly");
  auto const writable = pymGroupControllerStatusFactory("writable");
  // Order matters: on this end the first adapter gets id 3 and the second id 5, and the orphan
  // records below name their group by these ids.
  stream(readOnly, Adapter::readOnlyProxy)->hasNotificationActiveIs(false);
  stream(writable)->hasNotificationActiveIs(false);
  demuxer->acceptOrphans();

  auto const receiveMemberOf = [&](std::uint64_t group) {
    receive(orphan("Hardware::Morlex::PymControllerStatus", "m", peerId(0), u64(group)));
  };
  // The group behind id 3 is only readable here, so the peer may not add a member to it, and being
  // switched off does not lift that guard.
  EXPECT_THAT([&] { receiveMemberOf(3); },
              testing::ThrowsMessage<Kiv::InternalException>(testing::HasSubstr("readonly proxy")));
  // Uses the same peer id as the refused attempt, so that attempt must not have left anything
  // registered under it.
  receiveMemberOf(5);
  auto const* const member = static_cast<PymControllerStatus*>(
      demuxer->reactor(Kiv::EntityId(peerId(0)))->kivNotifierEntity());
  // The id in the record was turned into the local group, although that group's adapter is off the
  // entity's reactor list.
  EXPECT_EQ(member->pymGroupControllerStatus(), writable.get());
}

}  // namespace
}  // namespace TestSupport
