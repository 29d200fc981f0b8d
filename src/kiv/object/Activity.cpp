#include <kiv/containers/Scoped.h>
#include <kiv/object/Activity.h>

#include <utility>

namespace Kiv {

std::size_t ActivityConfig::run() {
  if (running_) return 0;
  // The run holds the activity, whatever a replay lets go of.
  struct Running {
    using Value = bool;
    void set(bool running) const { activity->running_ = running; }
    Ptr<ActivityConfig> activity;
  };
  Scoped<Running, false> const running(Running{this}, true);

  // A null entry marks the end of this run, however the queue changes in front of it and behind.
  struct Mark {
    ~Mark() { queue.erase(place); }
    std::list<ActivitySm*>& queue;
    std::list<ActivitySm*>::iterator place;
  } const mark{queue_, queue_.insert(queue_.end(), nullptr)};

  std::size_t replayed = 0;
  for (; queue_.front(); ++replayed) Ptr<ActivitySm>(queue_.front())->replay();
  return replayed;
}

void ActivitySm::activityIs(Ptr<ActivityConfig> const& activity) {
  activity_ = activity;
  if (!activity_ || !current_ || activity_ == current_) return;
  // The host may never run the old activity again, which would silence the reactor for good.
  if (queued_) activity_->queue_.splice(activity_->queue_.end(), current_->queue_, place_);
  current_ = activity_;
}

void ActivitySm::reactorDel() {
  reactor_ = nullptr;
  dequeue();
}

bool ActivitySm::defer() {
  if (std::exchange(pass_, false)) return false;
  if (!current_) current_ = activity_;
  if (!current_) return false;
  if (!queued_) place_ = current_->queue_.insert(current_->queue_.end(), this);
  queued_ = true;
  return true;
}

void ActivitySm::dequeue() {
  if (std::exchange(queued_, false)) current_->queue_.erase(place_);
}

void ActivitySm::replay() {
  dequeue();
  replaying_ = pass_ = true;
  try {
    reactor_->handleNotification(current_.get());
  } catch (...) {
    // There is no telling what was delivered, so the next run reports everything.
    pass_ = false;
    if (reactor_) reactor_->kivOnAttribute(NotifieeConst::allAttributesWhole, nullptr);
    endReplay();
    throw;
  }
  endReplay();
}

void ActivitySm::endReplay() {
  replaying_ = pass_ = false;
  if (!queued_) current_ = nullptr;
}

}  // namespace Kiv
