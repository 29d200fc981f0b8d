// What several ends, each with a world of its own, have written, and what each had seen when it
// wrote: the ledger by which a trial with many writers tells a lost write from an overwritten one.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace TestSupport {

struct World;

/// A slot is one single attribute of one entity, or one key of one collection: whether the key is
/// there, and what it holds. Entities at different ends are matched by the way to them from the
/// roots, so a slot is named by a path such as "config/qsfpPlusControllerConfig[k1]/link[4]". An
/// owned entity's slots lie under its owner's collection alone; one that nothing owns, and that
/// several ways reach, through a reference or a directory, has its slots under each.
///
/// Every change of a slot that an end makes is a write, and one change of the churn may write a
/// slot twice. An end has seen a write when its slot took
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
/// entity by the path of its owner's collection or, for one that nothing in the world owns, by its
/// type, its name and a digest of its own values, since an orphan and a child that its owner let
/// go of may share a name. Where two writes give a slot one value the ledger cannot tell which of
/// them an end saw, and takes it to have seen only what it has seen by either. So the verdict on a
/// flag, a small number, a small enumeration, an owned child's presence or a reference to an orphan
/// of a common name is seldom sure; the churn draws large numbers, texts and whole entities so that
/// they are told apart. Whether the ends agree is judged for every slot all the same.
///
/// A link applies what it brings one record at a time, so an end may see values in passing that no
/// write gave the slot, as when an entity's new place arrives before its new values. Such a value
/// shows the end nothing. Where every end holds one at a quiet point, it is the ends' models'
/// answer to what arrived, as a group's counters are, and the ledger cannot judge it.
class History {
 public:
  /// `worlds[i]` is that of end i. They are equal now, and that is what every end has seen.
  explicit History(std::vector<World> worlds);
  History(History&&) noexcept;
  History& operator=(History&&) noexcept;
  ~History();

  /// Takes note of what has reached end `end` since it last looked or wrote.
  void look(unsigned end);
  /// Takes note of what end `end` has changed since it last looked or wrote, as its writes.
  void wrote(unsigned end);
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
