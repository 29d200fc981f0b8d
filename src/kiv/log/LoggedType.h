// The attribute log's share of a type object.
#pragma once

#include <kiv/introspection/KivType.h>

namespace Kiv {

namespace NboAttrLog {
struct LogSchema;
}

/// The base of the type object of a `LoggedEntity`.
class LoggedType : public KivType {
 public:
  LoggedType(Name name, NboAttrLog::LogSchema const& schema)
      : KivType(std::move(name), nullptr, Entity::_fwkType(), {}), schema_(schema) {}

  using KivType::newEntity;
  Ptr<Entity> newEntity(Ptr<NboAttrLog::In> const& in,
                        PtrInterface::NotifieeConst::Kiv_BitSet flags, unsigned baseArg,
                        PtrInterface* msgChannelEntry) const override;
  void childAttrLogIs(Ptr<KivAttr const> const& attr, Ptr<PtrInterface> const& child,
                      Ptr<NboAttrLog::Out> const& out) const override;

 private:
  NboAttrLog::LogSchema const& schema_;
};

}  // namespace Kiv
