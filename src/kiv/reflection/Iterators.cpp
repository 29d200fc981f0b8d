// What all reflective iterators share. Each collection supplies only its `IteratorState`.
#include <kiv/reflection/GenericIf.h>

#include <utility>

namespace Kiv {

using Iterator = GenericIf::AttributeIteratorConst;
using State = std::unique_ptr<GenericIf::IteratorState>;

// Iteration is refused unless a derived class supplies it for the attribute.
Iterator GenericIf::attributeIteratorConst(AttributeId id) const {
  throwOpNotSupportedException(attributeString(id).charPtr(), AttributeOp::opRead, true);
}

// The qualified call reaches the refusal above even if a derived class iterates without a key.
// Otherwise the key would be dropped silently.
Iterator GenericIf::attributeIteratorKeyConst(AttributeId id,
                                              Ptr<GenericIf const> const& /*key*/) const {
  return GenericIf::attributeIteratorConst(id);
}

bool GenericIf::attributeIterator_nonNull(Iterator const& at) const {
  return at.state_ && at.state_->nonNull();
}

// Gives null at the end of the collection and for an iterator without a state. The wrapper's
// constness passes to the element.
Ptr<GenericIf> GenericIf::attributeIterator_iterObj(Iterator const& at) {
  return attributeIterator_nonNull(at) ? at.state_->value(isConst()) : nullptr;
}

Ptr<GenericIf const> GenericIf::attributeIterator_iterObj(Iterator const& at) const {
  return const_cast<GenericIf*>(this)->attributeIterator_iterObj(at);
}

Ptr<GenericIf const> GenericIf::attributeIterator_iterKey(Iterator const& at) const {
  return attributeIterator_nonNull(at) ? at.state_->key() : nullptr;
}

// The state moves in place and the iterator keeps it, so there is nothing to return. At the end
// this does nothing.
State GenericIf::attributeIterator_iterInc(Iterator const& at) const {
  if (attributeIterator_nonNull(at)) at.state_->advance();
  return nullptr;
}

State GenericIf::attributeIterator_iterClone(Iterator const& at) const {
  return at.state_ ? at.state_->clone() : nullptr;
}

State GenericIf::attributeIterator_iterDel(Iterator const& at) const {
  at.state_.reset();
  return nullptr;
}

// The state is cloned, so that a copy advances independently. The clone is made through
// `wrapper_`, which must therefore be declared before `state_`.
Iterator::AttributeIteratorConst(Iterator const& other)
    : wrapper_(other.wrapper_),
      id_(other.id_),
      state_(wrapper_ ? wrapper_->attributeIterator_iterClone(other) : nullptr) {}

// The argument is already a copy, so self-assignment does no harm, and the old state dies with the
// argument. The id needs no swap because the argument is discarded.
Iterator& Iterator::operator=(Iterator other) noexcept {
  std::swap(wrapper_, other.wrapper_);
  std::swap(state_, other.state_);
  id_ = other.id_;
  return *this;
}

Iterator& Iterator::operator++() {
  if (wrapper_) wrapper_->attributeIterator_iterInc(*this);
  return *this;
}

Ptr<GenericIf const> Iterator::key() const {
  return wrapper_ ? wrapper_->attributeIterator_iterKey(*this) : nullptr;
}

// The cast only selects the overload that returns a mutable pointer. Whether the element may be
// changed still depends on the wrapper's `isConst()`.
Ptr<GenericIf> Iterator::value() const {
  return wrapper_ ? const_cast<GenericIf&>(*wrapper_).attributeIterator_iterObj(*this) : nullptr;
}

}  // namespace Kiv
