// Who may write what when several ends write one world, and a ledger of what one end has written.
#pragma once

#include <kiv/containers/String8.h>

#include <map>
#include <memory>
#include <set>
#include <string>

namespace TestSupport {

struct World;

/// Each entity and each key of a collection has one maker, and nobody else changes it. End 0 made
/// the roots. Any other entity, and any key that is a text, is the maker's whose letter starts it:
/// 'A' for end 0, 'B' for end 1 and so on. A number is the maker's that is its remainder by `ends`.
///
/// So an end changes the attributes of the entities that it made, and members of any collection
/// under its own keys. A directory's key is its member's name, so an end enters only what it made.
/// It refers only to entities that it made. A group's members are its maker's alone, because
/// setting a member's presence recomputes the group's counters.
struct Shares {
  static constexpr unsigned ends = 3;

  static char letter(unsigned end) { return static_cast<char>('A' + end); }
  static unsigned makerOf(Kiv::String8 const& key) {
    auto const first = static_cast<unsigned>(static_cast<unsigned char>(*key.charPtr()) - 'A');
    return first < ends ? first : 0;
  }
  static unsigned makerOf(unsigned key) { return key % ends; }
};

/// What one end has written of its share of a world. An item of the share is a single attribute
/// of an entity that the end made, or the member of a collection under one of its keys. After each
/// batch of the end's own changes, the ledger notes the items that they changed, and their values.
/// Nobody else changes them, so before the end's next batch and at a quiet point each must still
/// have the value that the end gave it: any other came with a copy from another end.
///
/// Entities are told apart by identity, and an item of an entity that the end can no longer reach
/// from the roots is not looked at. A group member's presence is an item like any other, since its
/// links mirror it as it changes.
class Ledger {
 public:
  Ledger(World const& world, unsigned end);
  ~Ledger();

  /// Brackets a batch of the end's own changes. Nothing else may run in between.
  void beforeChanges();
  void afterChanges();

  /// Changes made until now may be lost: a link that carried them or what they depend on has been
  /// replaced, and the new one brings the end up to date. Their items are not looked at until the
  /// next quiet point.
  void forgive();

  /// The roots, named as in `World::rootNames`, that the links have not yet brought this end whole.
  /// Until the next call, a batch's changes to an entity that the first root to reach it, in that
  /// order, is one of them may be overwritten by the copy still to come. They are not looked at
  /// until the next quiet point.
  void unbroughtIs(std::set<std::string> roots);

  /// At a quiet point: empty if every item has kept the value that the end gave it, or else a line
  /// for each that has not, then or before a later batch. Then takes the present values as those
  /// of the end.
  std::string undone();

  /// How many times the end has changed each attribute, named as in "CellConfig::omekDesc". The
  /// items of an entity that a batch made count from the next batch on.
  std::map<std::string, unsigned> const& writes() const { return writes_; }

  /// Every attribute of a type that the roots reach, and that an end may change, named as in
  /// `writes`, with the kind of change that it makes: "a scalar", "a text", "a parameter of a
  /// descriptor", "a scalar of a group" and so on. Only end 0 may change the roots' own single
  /// attributes.
  static std::map<std::string, std::string> writable(unsigned end);

 private:
  class Books;

  std::unique_ptr<Books> books_;
  std::map<std::string, unsigned> writes_;
};

}  // namespace TestSupport
