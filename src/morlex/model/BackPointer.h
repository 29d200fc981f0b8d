// A pointer to an owner that neither keeps it alive nor dangles.
#pragma once

#include <kiv/containers/Ptr.h>

namespace Hardware::Morlex::Model {

template <class Target>
class BackPointer;

/// A field named `backPointerAnchor` in every `Target`. Its destructor clears each pointer to it.
template <class Target>
class BackPointerAnchor {
 public:
  explicit BackPointerAnchor(Target* target) : cell_(Kiv::make<Cell>(target)) {}
  BackPointerAnchor(BackPointerAnchor const&) = delete;
  BackPointerAnchor& operator=(BackPointerAnchor const&) = delete;
  ~BackPointerAnchor() { cell_->target = nullptr; }

 private:
  friend BackPointer<Target>;

  struct Cell : Kiv::PtrInterface {
    explicit Cell(Target* initial) : target(initial) {}
    Target* target;
  };

  Kiv::Ptr<Cell> cell_;
};

template <class Target>
class BackPointer {
 public:
  BackPointer(Target* target) : cell_(target ? target->backPointerAnchor.cell_ : nullptr) {}

  operator Target*() const { return cell_ ? cell_->target : nullptr; }

 private:
  Kiv::Ptr<typename BackPointerAnchor<Target>::Cell> cell_;
};

}  // namespace Hardware::Morlex::Model
