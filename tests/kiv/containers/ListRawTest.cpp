#include <gtest/gtest.h>
#include <kiv/containers/ListRaw.h>
#include <kiv/containers/SnapshotIterator.h>
#include <morlex/Morlex.h>
#include <support/Reactors.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

// Every allocation of this program, counted so that a test can see whether a walk makes one.
// All the forms that pair with `free` are replaced, so that the sanitizers see matching calls.
// Other tests of this program allocate on several threads.
std::atomic<unsigned> allocations = 0;

void* allocate(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* const block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, std::nothrow_t const& /*tag*/) noexcept {
  try {
    return allocate(size);
  } catch (std::bad_alloc const&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, std::nothrow_t const& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t /*size*/) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t /*size*/) noexcept { std::free(block); }
void operator delete(void* block, std::nothrow_t const& /*tag*/) noexcept { std::free(block); }
void operator delete[](void* block, std::nothrow_t const& /*tag*/) noexcept { std::free(block); }

namespace Kiv {
namespace {

struct Node : PtrInterface {
  explicit Node(char initial) : letter(initial) {}
  char letter;
  Node* notifieeNext = nullptr;
};
using List = ListRaw<Node>;

std::string letters(List const& list) {
  std::string result;
  for (List::LrIterator it(list); it.current(); it.advance()) result += it.current()->letter;
  return result;
}

struct ListRawTest : testing::Test {
  ListRawTest() {
    list.pushFront(*b);
    list.pushBack(*c);
    list.pushFront(*a);
  }
  Ptr<Node> a = make<Node>('a'), b = make<Node>('b'), c = make<Node>('c');
  List list;
};

TEST_F(ListRawTest, KeepsItsEndsAndCountsOnlyRealChanges) {
  EXPECT_EQ(letters(list), "abc");
  list.remove(*c);
  list.remove(*c);
  EXPECT_EQ(list.version(), 4U);
  EXPECT_EQ(list.count(), 2U);

  list.remove(*a);
  list.pushBack(*a);
  EXPECT_EQ(letters(list), "ba");
  list.remove(*a);
  list.remove(*b);
  list.pushBack(*c);
  EXPECT_EQ(letters(list), "c");
  EXPECT_EQ(c->references(), 1U);
}

TEST_F(ListRawTest, WalkHoldsTwoMembersAndGoesOnBehindARemovedOne) {
  {
    List::LrIterator it(list);
    it.advancedIs(true);
    it.advance();
    EXPECT_EQ(a, it.current());
    it.advance();
    EXPECT_EQ(a->references() + b->references(), 4U);

    list.remove(*b);
    List::LrIterator copy = it;
    copy.advance();
    EXPECT_EQ(c, copy.current());
  }
  EXPECT_EQ(a->references() + b->references() + c->references(), 3U);
}

// Most entities have a few reactors, and a change must not cost them a trip to the heap.
TEST(SnapshotIterator, WalkOfUpToEightMembersAllocatesNothing) {
  for (unsigned const size : {0U, 1U, 8U, 9U, 40U}) {
    std::vector<Ptr<Node>> nodes;
    List list;
    while (nodes.size() < size) {
      nodes.push_back(make<Node>('a'));
      list.pushBack(*nodes.back());
    }
    unsigned const before = allocations;
    unsigned visited = 0;
    SnapshotIterator<List>::Storage storage;
    for (SnapshotIterator<List> it(&list, storage); !it.done(); it.advance()) ++visited;
    EXPECT_EQ(allocations - before, size > 8 ? 1U : 0U) << size;
    EXPECT_EQ(visited, size);
    for (auto const& node : nodes) EXPECT_EQ(node->references(), 1U) << size;
  }
}

// The same for a host that walks a model entity's reactors through the entity's own interface.
TEST(SnapshotIterator, HostsWalkOfUpToEightReactorsAllocatesNothing) {
  using Reactor = Hardware::Morlex::MboControllerConfig::NotifieeConst;
  auto const entity = make<Hardware::Morlex::MboControllerConfig>("mbo");
  std::vector<Ptr<Reactor>> reactors;
  for (unsigned const size : {0U, 1U, 8U, 9U}) {
    while (reactors.size() < size) reactors.push_back(Support::attach<Reactor>(entity));
    unsigned const before = allocations;
    unsigned visited = 0;
    SnapshotIterator<ListRaw<Reactor>> it(&entity->notifieeList());
    for (; !it.done(); it.advance()) visited += it.current()->notifier() == entity ? 1 : 0;
    EXPECT_EQ(allocations - before, size > 8 ? 1U : 0U) << size;
    EXPECT_EQ(visited, size);
    EXPECT_EQ(it.current(), nullptr);
  }
}

}  // namespace
}  // namespace Kiv
