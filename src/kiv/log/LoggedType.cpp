#include <kiv/log/AttrCodec.h>
#include <kiv/log/LoggedType.h>

#include <algorithm>

namespace Kiv {

using namespace NboAttrLog;

Ptr<Entity> LoggedType::newEntity(Ptr<In> const& in, Adapter::Kiv_BitSet /*flags*/,
                                  unsigned /*baseArg*/, PtrInterface* /*msgChannelEntry*/) const {
  return schema_.newEntity(*in);
}

void LoggedType::childAttrLogIs(Ptr<KivAttr const> const& attr, Ptr<PtrInterface> const& child,
                                Ptr<Out> const& out) const {
  auto const found = std::ranges::find_if(schema_.attributes, [&](AttrCodec const* each) {
    return each->shape == AttrCodec::Shape::children && attr && attr->name() == each->name;
  });
  if (found == schema_.attributes.end()) return KivType::childAttrLogIs(attr, child, out);

  AttrCodec const& collection = **found;
  auto const entity = dynamicPtrCast<LoggedEntity>(child);
  auto const parent = dynamicPtrCast<LoggedEntity>(entity ? entity->parent() : nullptr);
  Ptr<Adapter> const owner = parent ? parent->kivOwnAdapter(out) : nullptr;
  if (!owner || &owner->schema() != &schema_ || entity->parentAttrId() != collection.id) return;

  // The flags that the owner's own writes hand down. Those of what the owner is doing at the moment
  // are not: a child that took `reactorActive` would swallow its first change as a received one,
  // one that took `resyncMark` or `syncModeChanging` would stay mute.
  owner->attachChild(collection.id, owner->childFlags(), entity, Adapter::defaultBaseArg,
                     owner->msgChannel());
}

}  // namespace Kiv
