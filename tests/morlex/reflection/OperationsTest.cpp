// The paths that a well-behaved client takes are in ../registration/GenericClientTest.cpp.
#include <morlex/Morlex.h>
#include <support/Generic.h>
#include <support/Reactors.h>
#include <support/Smbus.h>

namespace Hardware::Morlex {
namespace {

using namespace Support;
using namespace Kiv;

/// Claims to be of every type, and holds nothing.
struct Hollow : GenericIf {
  Hollow() : GenericIf(PtrInterface::_fwkType(), nullptr, false) {}
  // Where a type does not fit, a real wrapper throws, but this one returns null. Code that relied
  // on the exception alone would go on with a null pointer.
  void* voidPtrIs(Ptr<KivType const> const& /*type*/) const override { return nullptr; }
  String8 strRep() const override { return "hollow"; }
  Wrapped clone() override { return make<Hollow>(); }
};

/// The name "d", then the arguments of `Support::descriptorArguments` with the bus `bus`, each
/// wrapped.
std::vector<Wrapped> descriptorArguments(Ptr<SmbusDevice> const& device, unsigned bus = 2) {
  auto arguments = Support::descriptorArguments(device);
  std::get<SmbusId>(arguments) = SmbusId(bus);
  auto const wrapped = [](auto const&... each) {
    // The tuple starts with the device, so in the finished list element 0 is the name and element
    // 1 the device. The creation test relies on these positions.
    return std::vector<Wrapped>{name("d"), wrap(each)...};
  };
  return std::apply(wrapped, arguments);
}

Wrapped listOf(std::vector<Wrapped> const& elements) {
  GenericIf::List all;
  for (auto const& element : elements) all.enq(element);
  return list(all);
}

// Holds a cell with one port in it and a directory, each behind a wrapper that may modify, and two
// more wrappers, mode and hollow, that the tests pass where they do not belong.
struct Operations : testing::Test {
  /// Also checks that the entity is neither read nor changed, and that nobody is told of anything.
  template <class Refusal>
  void expectRefused(char const* subject, Wrapped const& wrapper, AttributeId id, OpId op,
                     Wrapped const& key = nullptr, Wrapped const& value = nullptr,
                     int line = __builtin_LINE()) {
    // The default argument takes the line of the caller, so a failure is traced to the call and
    // not to this shared helper.
    SCOPED_TRACE("line " + std::to_string(line));
    // The entity is taken out of the wrapper to read its counts directly, so this helper needs a
    // wrapper that holds one.
    auto const entity = unwrap<Ptr<Entity>>(wrapper);
    auto const counts = [&] { return std::pair(entity->accessCount(), entity->mutationCount()); };
    auto const before = counts();
    Log log;
    // A clone listens in place of the wrapper under test, whose own callback is left as it was.
    Wrapped const watcher = wrapper->clone();
    record(watcher, log);
    EXPECT_THAT([&] { run(wrapper, id, op, key, value); }, refuses<Refusal>(subject));
    EXPECT_EQ(counts(), before);
    EXPECT_EQ(log, Log());
  }

  // These ids are the port's; in the next group both belong to the cell, and ports to the
  // directory too. The ranges overlap: 258 is omekDesc on the port but sfpPlusControllerConfig on
  // the cell, so an id has a meaning only together with its owner.
  static constexpr AttributeId omekDesc = 258, link = 259, reset = 260, generationId = 264,
                               pins = 265;
  static constexpr AttributeId ports = 258, descriptors = 263;
  static constexpr OpId opUnknown = OpId(4), opNegative = OpId(-1), opUnknownMutating = OpId(0x82);

  Ptr<CellConfig> cell = cellConfigFactory("cell");
  Ptr<Cfp2ControllerConfig> port = cell->cfp2ControllerConfigIs("port");
  Wrapped cellIf = wrap(cell);
  Wrapped portIf = wrap(port);
  Wrapped dirIf = wrap(allConfigDirFactory("dir"));
  Wrapped mode = wrap(modeNormal);
  Wrapped hollow = make<Hollow>();
};

TEST_F(Operations, ConstWrapperRefusesAMutatingCodeBeforeAnythingElse) {
  for (AttributeId const id : {reset, link, 154, 999}) {
    for (OpId const op : {opWrite, opDelete, opUnknownMutating}) {
      // There would be other grounds for refusal: reset takes no key and cannot be deleted, and
      // link does not take a mode as its key. The const refusal must come before them, and the
      // helper's checks show that nothing was touched.
      expectRefused<ConstException>("Cfp2ControllerConfig", wrap(port, true), id, op, mode, mode);
    }
  }
  // The code -1 has every bit set and still does not count as mutating, so the const check lets it
  // pass and the collection refuses it as unsupported.
  expectRefused<OpNotSupportedException>("link", wrap(port, true), link, opNegative);
  EXPECT_THAT([&] { run(wrap(port, true), reset, opWrite); },
              testing::ThrowsMessage<ConstException>(
                  testing::StartsWith("attempting to modify a const instance")));
}

TEST_F(Operations, SingleValueIsRefusedForItsKeyThenItsCodeThenItsValue) {
  // A key is refused first, for opCount as for opWrite, because these attributes have none.
  // Without a key the code is judged, and only a write gets as far as having its value looked at.
  expectRefused<BadIndexAttrException>("reset", portIf, reset, opCount, mode);
  expectRefused<BadIndexAttrException>("omekDesc", portIf, omekDesc, opWrite, mode);
  expectRefused<OpNotSupportedException>("reset", portIf, reset, opDelete);
  expectRefused<OpNotSupportedException>("omekDesc", portIf, omekDesc, opContains);
  // A missing or hollow value is reported under the attribute's name, having no fitting type to
  // report. A value of the wrong type is reported under its own type, so a U1 offered to
  // generationId, which takes a plain unsigned, gives "U1".
  expectRefused<TypeException>("reset", portIf, reset, opWrite);
  expectRefused<TypeException>("reset", portIf, reset, opWrite, nullptr, hollow);
  expectRefused<TypeException>("OperationalMode", portIf, reset, opWrite, nullptr, mode);
  expectRefused<TypeException>("U1", portIf, generationId, opWrite, nullptr, wrap(U1(1)));
  expectRefused<TypeException>("CellConfig", portIf, omekDesc, opWrite, nullptr, cellIf);
}

TEST_F(Operations, ValueCollectionIsRefusedForItsCodeThenItsKeyThenItsValue) {
  expectRefused<OpNotSupportedException>("link", portIf, link, opUnknown);
  expectRefused<OpNotSupportedException>("link", portIf, link, opUnknownMutating);
  for (OpId const op : {opRead, opContains, opWrite, opDelete}) {
    expectRefused<TypeException>("kiv_index", portIf, link, op);
    expectRefused<TypeException>("kiv_index", portIf, pins, op, hollow, mode);
    // Key and value are both unfit here, and the exception names the key's type, so the key is
    // judged before the value.
    expectRefused<TypeException>("OperationalMode", portIf, link, op, mode, cellIf);
  }
  expectRefused<TypeException>("link", portIf, link, opWrite, wrap(1U));
  expectRefused<TypeException>("link", portIf, link, opWrite, wrap(1U), hollow);
  expectRefused<TypeException>("CellConfig", portIf, pins, opWrite, text("pin"), cellIf);
}

TEST_F(Operations, EntityCollectionTakesANameAsKeyExceptInAWrite) {
  char const* const attribute = "sfpPlusControllerConfig";
  for (Wrapped const& owner : {cellIf, dirIf}) {
    expectRefused<OpNotSupportedException>(attribute, owner, ports, opUnknown);
    // A write finds the name in its value, either in the list of arguments or in the entity to be
    // stored. A separate key could contradict that and is refused, even one that is a proper name.
    expectRefused<BadIndexAttrException>(attribute, owner, ports, opWrite, name("a"), mode);
    for (OpId const op : {opRead, opContains, opDelete}) {
      expectRefused<TypeException>("name", owner, ports, op);
      expectRefused<TypeException>("name", owner, ports, op, hollow);
      // A plain string does not pass for a name, even with the same text.
      expectRefused<TypeException>("String8", owner, ports, op, text("a"));
    }
  }
  expectRefused<TypeException>("Cfp2ControllerConfig", dirIf, ports, opWrite, nullptr, portIf);
  // The directory stores an entity that already exists, and here there is none to store. Null and
  // the hollow wrapper are treated alike, and the exception is RangeException where the wrong type
  // above gives TypeException.
  EXPECT_THROW(run(dirIf, ports, opWrite), RangeException);
  EXPECT_THROW(run(dirIf, ports, opWrite, nullptr, hollow), RangeException);
}

TEST_F(Operations, CreationIsRefusedAtTheFirstArgumentThatDoesNotFit) {
  auto const with = [](std::size_t index, Wrapped const& element) {
    auto arguments = descriptorArguments(nullptr);
    // This surplus element is in every list that the helper builds. A refusal for an earlier
    // element therefore also shows that elements are judged in order and the surplus comes last.
    arguments.push_back(nullptr);
    arguments[index] = element;
    return listOf(arguments);
  };
  expectRefused<TypeException>("Kiv::GenericIf::List_", cellIf, descriptors, opWrite, nullptr,
                               name("d"));
  expectRefused<TypeException>("device", cellIf, descriptors, opWrite, nullptr, list({name("d")}));
  expectRefused<TypeException>("name", cellIf, descriptors, opWrite, nullptr, with(0, hollow));
  expectRefused<TypeException>("CellConfig", cellIf, descriptors, opWrite, nullptr,
                               with(1, cellIf));
  expectRefused<TypeException>("SmbusId", cellIf, descriptors, opWrite, nullptr,
                               with(2, wrap(SmbusId(1))));
  expectRefused<TypeException>("deviceId", cellIf, descriptors, opWrite, nullptr, with(4, nullptr));
  // The last argument, and one past it.
  using SmbusOmek::busParameters;
  auto const last = std::get<std::tuple_size_v<decltype(busParameters)> - 1>(busParameters).id;
  // The name counts as one more than the tuple. If the tuple had ten elements, count would be 11,
  // the last argument would stand at index 10 and the surplus null at index 11.
  std::size_t const count = std::tuple_size_v<SmbusOmek::OmekDesc::Arguments> + 1;
  expectRefused<TypeException>(SmbusOmek::OmekDesc::attributeName(last), cellIf, descriptors,
                               opWrite, nullptr, with(count - 1, nullptr));
  expectRefused<UnknownArgException>("omekDesc", cellIf, descriptors, opWrite, nullptr,
                                     with(count, nullptr));
}

TEST_F(Operations, IdsOutsideTheModelGoToTheFramework) {
  auto const member = wrap(pymGroupControllerStatusFactory("group")->pymControllerStatusIs("m"));
  for (AttributeId const id : {262, 263, 257, -1, INT32_MIN, INT32_MAX}) {
    expectRefused<UnknownAttrException>("PymControllerStatus", member, id, opRead);
  }
  // The framework answers for the key of a member that stands in a collection, here with its name.
  // The same id is unknown for the cell below.
  EXPECT_EQ(shown(run(member, fwkKeyAttrId, opRead)), "'m'");
  EXPECT_EQ(shown(run(member, kivHasAttrLogInterfaceAttrId, opRead)), "true");
  expectRefused<UnknownAttrException>("CellConfig", cellIf, fwkKeyAttrId, opRead);
}

TEST_F(Operations, DescriptorGetsAllItsArgumentsAndKeepsItsDevice) {
  auto const device = make<SmbusDevice>("device");
  auto const write = [&](auto const& arguments) {
    return unwrap<Ptr<SmbusOmek::OmekDesc>>(
        run(cellIf, descriptors, opWrite, nullptr, listOf(arguments)));
  };
  auto const d = write(descriptorArguments(device));
  EXPECT_EQ(d, cell->omekDesc("d"));
  EXPECT_EQ(d->device(), device);
  Support::forEachParameter([&](auto const& parameter, auto const& sample) {
    EXPECT_EQ(((*d).*parameter.get)(), sample(1))
        << SmbusOmek::OmekDesc::attributeName(parameter.id);
  });

  // The same name with the same device yields the existing descriptor, now moved to bus 9. With
  // another device, here none, the name is taken, and the refused write must leave the bus at 9
  // and not at 10.
  EXPECT_EQ(write(descriptorArguments(device, 9)), d);
  EXPECT_THROW(write(descriptorArguments(nullptr, 10)), NameInUseException);
  EXPECT_EQ(d->busId(), SmbusId(9));
}

TEST_F(Operations, OnlyAReadCountsAnAccessAndEveryResultIsAsConstAsItsWrapper) {
  port->omekDescIs(make<Hardware::OmekDesc>("d"));
  struct Case {
    AttributeId id;
    OpId op;
    Wrapped key;
    char const* result;
    unsigned accesses;
  };
  // Reading the absent link 3 gives an empty string, not null, and counts as an access, while
  // asking whether it is there does not. Count and version ignore their key: the mode passed here
  // would be refused in a read.
  Case const cases[] = {{reset, opRead, nullptr, "1", 1},  {omekDesc, opRead, nullptr, "'d'", 1},
                        {link, opRead, wrap(3U), "''", 1}, {link, opContains, wrap(3U), "false", 0},
                        {link, opCount, mode, "0", 0},     {link, opVersion, mode, "0", 0}};
  for (bool const isConst : {false, true}) {
    for (auto const& c : cases) {
      auto const before = port->accessCount();
      auto const result = run(wrap(port, isConst), c.id, c.op, c.key);
      EXPECT_EQ(port->accessCount() - before, c.accesses);
      EXPECT_EQ(shown(result), c.result);
      EXPECT_EQ(result->isConst(), isConst);
    }
    // A port reached through a const cell must be const too, or a caller could modify through it
    // what the cell's wrapper protects.
    EXPECT_EQ(run(wrap(cell, isConst), 261, opRead, name("port"))->isConst(), isConst);
  }
}

TEST_F(Operations, NoEntityIsANullWrapperInBothDirections) {
  for (Wrapped const& none : {Wrapped(), hollow}) {
    // Set anew in each pass, so that both forms of nothing have something to clear.
    port->omekDescIs(make<Hardware::OmekDesc>("d"));
    port->programmableGpoPinsIs("pin", make<Fru::Gpo>("gpo"));
    run(portIf, omekDesc, opWrite, nullptr, none);
    // Storing no entity under a key removes the member, which is why the collection is empty
    // afterwards.
    run(portIf, pins, opWrite, text("pin"), none);
    EXPECT_FALSE(run(portIf, omekDesc, opRead));
    EXPECT_TRUE(port->programmableGpoPinsColl().empty());
  }
  for (OpId const op : {opRead, opDelete}) {
    // Reading or deleting an absent member is no error and gives a null result.
    EXPECT_FALSE(run(portIf, pins, op, text("pin")));
    EXPECT_FALSE(run(cellIf, ports, op, name("absent")));
    EXPECT_FALSE(run(dirIf, ports, op, name("absent")));
  }
}

TEST_F(Operations, WriteGoesThroughTheModelsOwnMutator) {
  auto const group = pymGroupControllerStatusFactory("group");
  auto const member = run(wrap(group), 258, opWrite, nullptr, list({name("m")}));
  // The member's mutator also updates its group. A write that put the value straight into the
  // member would leave the group's modulePresent behind.
  run(member, 258, opWrite, nullptr, wrap(U1(1)));
  EXPECT_EQ(group->modulePresent(), U1(1));

  port->generationIdIs(5);
  run(portIf, generationId, opWrite, nullptr, wrap(7U));
  EXPECT_EQ(port->generationId(), 7U);
}

// Whoever listens, a write that changes the value counts one change, and every client hears of
// it; one that changes nothing counts nothing, and nobody hears of it.
TEST_F(Operations, WriteOfOneValueCountsItsChangeAndEveryClientHearsOfIt) {
  struct Case {
    bool writerHasClient;
    bool watcherBeside;
  };
  // The fixture's wrapper would listen too.
  portIf = nullptr;
  for (Case const c :
       {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    SCOPED_TRACE(std::to_string(c.writerHasClient) + std::to_string(c.watcherBeside));
    // Back to 5, so that the first write of 7 is a change and the second is not. This comes before
    // the clients of this round are set up, so it does not show in their logs.
    port->generationIdIs(5);
    Wrapped const writer = wrap(port);
    Log writerHeard, watcherHeard;
    if (c.writerHasClient) record(writer, writerHeard);
    Wrapped const watcher = c.watcherBeside ? writer->clone() : nullptr;
    if (watcher) record(watcher, watcherHeard);
    for (unsigned const changes : {1U, 0U}) {
      auto const before = port->mutationCount();
      run(writer, generationId, opWrite, nullptr, wrap(7U));
      EXPECT_EQ(port->generationId(), 7U);
      EXPECT_EQ(port->mutationCount() - before, changes);
      // Built with parentheses, this is a number of copies of "264": one entry for the write that
      // changes the value, and an empty log for the one that does not.
      Log const heard(changes, "264");
      EXPECT_EQ(take(writerHeard), c.writerHasClient ? heard : Log());
      EXPECT_EQ(take(watcherHeard), c.watcherBeside ? heard : Log());
    }
  }
}

TEST_F(Operations, WrapperWithoutAnEntityRefusesWhateverNeedsOne) {
  auto const refused = refuses<TypeException>("Cfp2ControllerConfig");
  portIf->notifierIs(nullptr);
  for (OpId const op : {opRead, opWrite}) {
    EXPECT_THAT([&] { run(portIf, reset, op, nullptr, wrap(U1(1))); }, refused);
  }
  for (OpId const op : {opRead, opCount, opVersion, opContains, opWrite, opDelete}) {
    // Key and value would fit a write to link, so what is refused is the missing entity. The
    // exception names the type the wrapper was made for.
    EXPECT_THAT([&] { run(portIf, link, op, wrap(1U), text("a")); }, refused);
  }
  EXPECT_THAT([&] { portIf->attributeIteratorConst(link); }, refused);
  EXPECT_THAT([&] { portIf->attributeIteratorKeyConst(link, wrap(1U)); }, refused);
  cellIf->notifierIs(nullptr);
  dirIf->notifierIs(nullptr);
  EXPECT_THAT([&] { run(cellIf, ports, opWrite, nullptr, list({name("a")})); },
              refuses<TypeException>("CellConfig"));
  EXPECT_THAT([&] { run(dirIf, 261, opWrite, nullptr, wrap(port)); },
              refuses<TypeException>("AllConfigDir"));

  // What depends on the type alone still works without an entity: an id can be looked up by its
  // name, and the empty wrapper can be cloned.
  EXPECT_EQ(portIf->attributeId("link"), link);
  EXPECT_EQ(shown(portIf->clone()), "null");
}

}  // namespace
}  // namespace Hardware::Morlex
