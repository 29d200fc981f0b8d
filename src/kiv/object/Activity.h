// Deferred delivery: a reactor that has an activity hears of changes when the host runs it.
#pragma once

#include <kiv/object/Reactor.h>

#include <cstddef>
#include <list>

namespace Kiv {

/// The reactors that have changes waiting, in the order of each one's first change. It does not
/// keep them alive: a reactor that dies leaves the queue.
class ActivityConfig : public PtrInterface {
 public:
  /// Replays each reactor that is waiting now, and returns how many that were. Changes made
  /// meanwhile wait for the next run. Called from inside a run, it does nothing. An exception
  /// from a replay ends the run: that reactor waits again with all of its attributes, and those
  /// not yet replayed wait as they were.
  std::size_t run();
  /// The number of reactors that are waiting.
  std::size_t pending() const { return queue_.size() - (running_ ? 1 : 0); }

 private:
  friend ActivitySm;

  std::list<ActivitySm*> queue_;
  bool running_ = false;
};

/// Where one reactor stands with its activity: idle, waiting, or being replayed.
///
/// A replay calls the reactor's own hooks again, and they ask again whether to defer. Each step of
/// a replay therefore gets one pass, which is used up before any client code runs. Every other
/// change is deferred, so none can overtake or overwrite one that still waits.
class ActivitySm : public PtrInterface {
 public:
  explicit ActivitySm(NotifieeConst& reactor) : reactor_(&reactor) {}

  Ptr<ActivityConfig> const& activity() const { return activity_; }
  /// Changes that already wait move to the new activity. If that is null, they stay with the old
  /// one, and so do later ones until it has run.
  void activityIs(Ptr<ActivityConfig> const& activity);
  /// The reactor calls this from its destructor.
  void reactorDel();

  /// Whether a change must wait. If so, the reactor is now in a queue.
  bool defer();
  bool isReplaying() const { return replaying_; }
  void passIs(bool pass) { pass_ = pass && replaying_; }

 private:
  friend ActivityConfig;

  void dequeue();
  void replay();
  void endReplay();

  NotifieeConst* reactor_;
  Ptr<ActivityConfig> activity_;
  /// The activity in which the reactor waits or is replayed; null while it is idle.
  Ptr<ActivityConfig> current_;
  std::list<ActivitySm*>::iterator place_;
  bool queued_ = false;
  bool replaying_ = false;
  bool pass_ = false;
};

}  // namespace Kiv
