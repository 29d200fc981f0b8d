// What several ends, each with a world of its own, have written, and what each had seen when it
// wrote: the ledger by which a trial with many writers tells a lost write from an overwritten one.
#pragma once

#include <kiv/containers/Ptr.h>
#include <kiv/containers/String8.h>
#include <kiv/object/Entity.h>

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace TestSupport {

struct World;

/// A slot is one single attribute of one entity, or one key of one collection: whether the key is
/// there, and what it holds. Owned entities at different ends are matched by the way to them from
/// the roots, so a slot is named by a path such as "config/qsfpPlusControllerConfig[k1]/link[4]",
/// and an owned entity's slots lie under its owner's collection alone. One that nothing owns has a
/// name of its own, such as "#12<k1>", the same for it and its images at every end, and its slots
/// lie under that name, however many ways reach it: two ends that the links join name an entity by
/// one id on the link between them. What nothing reaches any more, at any end, is gone with its
/// slots.
///
/// One entity may lie under several paths in turn, as an owned one that its owner lets go of lives
/// on as an orphan, and the ends may see it under different ones at once. A write is filed under
/// the path where its end found the slot, and at a quiet point it counts too for the slot of the
/// same entity under the path where the ends hold it then. The ledger knows one entity at two ends
/// by the id that a link gives both, where one of them was an orphan then, or where the link made
/// one of them of the other's announcement: an object that an end finds anew under an id that its
/// peer chose is the peer's image from its birth, owned or not, wherever it lies later. An owned
/// object that an end held already, and that a new link matches to the peer's by its key alone,
/// may be another entity than the peer's: that id makes nothing one, and the two are one slot's
/// only by the path. So a value that arrives at an object was given by a write to its image at the
/// writer's end, where it has one there, and not by an equal write to another entity that lies
/// under the same path: its image is the object that the standing links name by its ids, from end
/// to end, or else the one that the ledger has made one with it.
///
/// A write is a change of the slot that a host's write sets, and of what lies under that slot
/// where it leads to an entity; one change of the churn may write a slot twice. What changes with
/// it elsewhere, such as the way in which a reference names an entity that an owner took or let go
/// of, the end has seen, as it sees what a link brings. An end has seen a write when its slot took
/// the write's value, since then it has also seen all that the write's end had seen of the slot.
/// One write follows another if its end had seen the other when it was made. At a quiet point every
/// slot must hold the same value at every end, and that value must be one that a write gave it that
/// no other write to the slot follows. Else the later write, made over what it had seen, was lost.
/// Writes that cross, neither having seen the other, may end either way.
///
/// A write to a place, one that leads to an entity, writes every slot that lies under it: those
/// that the end holds there, even where another entity held the same values, and the absence of
/// all others. So a slot that holds nothing because no entity is on the way to it is judged by
/// the writes to that place, and one that an end never held may go with an entity that it put
/// there whole, crossing the writes that made the slot. A write to a place is one to the place
/// itself too, even where the new entity looks as the old one did. Where two crossing entities in
/// one place have one name, the ledger cannot tell which one came whole, and takes either.
///
/// A value names what it holds: a number, a text by its length and a sample of its bytes, an
/// entity by the path of its owner's collection or by its orphan's name. Where two writes give a
/// slot one value the ledger cannot tell which of them an end saw, and takes it to have seen only
/// what it has seen by either. So the verdict on a flag, a small number, a small enumeration or an
/// owned child's presence is seldom sure; the churn draws large numbers, texts and whole entities
/// so that they are told apart. Whether the ends agree is judged for every slot all the same.
///
/// A link applies what it brings one record at a time, so an end may see values in passing that no
/// write gave the slot, as when an entity's new place arrives before its new values. Such a value
/// shows the end nothing. Where every end holds one at a quiet point, it is the ends' models'
/// answer to what arrived, as a group's counters are, and the ledger cannot judge it.
///
/// A value that the model derives from others, as a group's presence from its members', an end's
/// model writes whenever one of those is written there, or arrives where the end arbitrates the
/// value, even where it stands. Where a peer arbitrates it, what the model derives of what arrived
/// is only held until the peer's values follow. The ledger learns which values those are, and
/// from what, by churns of worlds of its own before it begins, and by each write that it sees.
/// What a model derives from what the ledger does not reach, as a member that has left its group
/// but still names it, the ledger sees only as a derived value that changes to one that no write
/// new to the end gives: it takes that as a write of the end's, held where a peer arbitrates.
class History {
 public:
  /// `worlds[i]` is that of end i. They are equal now, and that is what every end has seen.
  /// `linksStandIn` is for a test that brings each change from end to end by hand, where no link
  /// names an orphan by one id at both: an orphan that an end finds anew, and that it did not make
  /// (see `made`), is then an image of the latest orphan of its type and name at another end; any
  /// object that a look finds anew is one entity with the latest that another end holds in its
  /// place, as if a link had made it of that one's announcement; and end 0 arbitrates every
  /// entity.
  explicit History(std::vector<World> worlds, bool linksStandIn = false);
  /// The two ends that one link joins: the one that publishes the roots on it, and the one that
  /// mirrors them there.
  struct Hop {
    unsigned publisher;
    unsigned mirror;
  };
  /// The same, where `hops` join the ends in a tree. The other constructor joins them in a chain,
  /// end i publishing to end i + 1.
  History(std::vector<World> worlds, std::vector<Hop> hops, bool linksStandIn = false);
  History(History&&) noexcept;
  History& operator=(History&&) noexcept;
  ~History();

  /// Takes note of what has reached end `end` since it last looked or wrote.
  void look(unsigned end);
  /// Takes note of what end `end` has changed since it last looked or wrote, as its writes.
  void wrote(unsigned end);
  /// Names the slot that the next write of end `end` sets: attribute `attribute` of `entity`,
  /// or its member shown as `key` (see `keyShown`). That `wrote` then takes only that slot as
  /// written, with all that lies under it where it leads elsewhere. What changed with it in other
  /// places, such as the way in which a reference names an entity that an owner took or let go
  /// of, or the slots of an orphan that an owner took, which now lie under the owner, the end
  /// has seen, as if a link had brought it.
  void writes(unsigned end, Kiv::Entity const& entity, char const* attribute, std::string key = {});
  /// End `end` has made `entity`, which nothing owns, and which no other end has yet.
  void made(unsigned end, Kiv::Ptr<Kiv::Entity> entity);
  /// What the churn of end `end` holds, which keeps it alive however little the world holds it.
  void keepsakesAre(unsigned end, std::vector<Kiv::Ptr<Kiv::Entity>> entities);
  /// A member's key, as a slot's path shows it.
  static std::string keyShown(unsigned key);
  static std::string keyShown(Kiv::String8 const& key);
  /// Names the event of the trial that the writes from now on belong to, for the verdict.
  void eventIs(std::string event);

  /// At a quiet point, after a look at every end: empty if every slot holds one value at every end
  /// and loses no write, or else a line for each slot that does not, with the story of its writes;
  /// what lies under a slot told of is only counted. Then takes what the ends hold as what all of
  /// them have seen, so that a write that lost to a crossing one stays lost.
  std::string verdict();

  /// The writes since the last quiet point.
  std::size_t recentWrites() const;
  /// The slots of the largest world as the ends last looked.
  std::size_t largestWorld() const;
  /// Of the writes judged so far, those that a crossing write came over.
  std::size_t crossed() const;
  /// By end, how many writes it has made to each attribute, named as in "CellConfig::omekDesc".
  std::vector<std::map<std::string, unsigned>> const& writes() const;

  static char letter(unsigned end) { return static_cast<char>('A' + end); }

 private:
  class Books;

  std::unique_ptr<Books> books_;
};

}  // namespace TestSupport
