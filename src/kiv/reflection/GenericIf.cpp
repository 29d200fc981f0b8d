/*
 * Gives wrappers their change reporting and their default refusals. Callback and activity live in
 * a separate Client, created on first use, so a wrapper without one ignores changes. The attribute
 * operations here know no attributes and throw, which leaves real answers to overrides.
 */
#include <kiv/reflection/GenericIf.h>

#include <utility>

namespace Kiv {

GenericIf::Client& GenericIf::client() {
  if (!client_) client_ = new Client;
  return *client_;
}

void GenericIf::releaseClient() {
  // Emptying client_ first makes actsm() return null while reactorDel runs; the local owner frees
  // the Client on return.
  std::unique_ptr<Client> const client(std::exchange(client_, nullptr));
  if (client->actsm) client->actsm->reactorDel();
}

void GenericIf::callbackIs(Callback callback) {
  // An empty callback is stored as null, which onAttribute tests, but it still creates the Client,
  // so hasClient() becomes true.
  client().callback = callback ? std::make_shared<Callback const>(std::move(callback)) : nullptr;
}

void GenericIf::activityIs(Ptr<ActivityConfig> const& activity) {
  // The call to client() also ensures that client_ is set for the lines below. Later calls reuse
  // the same ActivitySm, and with it whatever already waits there.
  if (!client().actsm) client_->actsm = make<ActivitySm>(*this);
  client_->actsm->activityIs(activity);
}

void GenericIf::onAttribute(AttributeId id) {
  if (client_) onAttribute(id, nullptr);
}

void GenericIf::onAttribute(AttributeId id, Ptr<GenericIf const> const& key) {
  if (!client_ || !client_->callback) return;
  // The callback may drop the last outside reference to this wrapper or replace itself, so both
  // the wrapper and the running function are held until it returns.
  Ptr<GenericIf> const alive = this;
  auto const callback = client_->callback;
  // What the client changes in a replay waits for the next run.
  if (ActivitySm* const state = actsm()) state->passIs(false);
  (*callback)(id, key);
}

String8 GenericIf::attributeString(AttributeId id) const {
  throw UnknownAttrException(type()->name().charPtr(), format("%d", id));
}

AttributeId GenericIf::attributeId(String8 name) const {
  throw UnknownAttrException(type()->name().charPtr(), name);
}

Ptr<GenericIf> GenericIf::attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& /*key*/,
                                      Ptr<GenericIf> const& /*value*/) {
  throw UnknownAttrException(type()->name().charPtr(), format("%d", op.attributeId));
}

void* GenericIf::voidPtrOf(KivType const* type) const { return voidPtrIs(type); }

void GenericIf::refuseType() const { throwTypeException(type()->name().charPtr()); }

void GenericIf::throwConstException(char const* message, char const* typeName) {
  throw ConstException(message, typeName);
}

void GenericIf::throwTypeException(char const* subject) { throw TypeException(subject); }

void GenericIf::throwBadIndexAttrException(char const* attribute) {
  throw BadIndexAttrException(attribute);
}

void GenericIf::throwOpNotSupportedException(char const* attribute, AttributeOp::OpId op,
                                             bool onIterator) {
  // An opWrite, 0x80, is reported as "operation 128"; for an iterator, op is ignored.
  throw OpNotSupportedException(attribute, onIterator ? "iteration" : format("operation %d", op));
}

void GenericIf::throwUnknownAttrException(char const* typeName) {
  throw UnknownAttrException(typeName);
}

void GenericIf::throwUnknownArgException(char const* subject) {
  throw UnknownArgException(subject);
}

}  // namespace Kiv
