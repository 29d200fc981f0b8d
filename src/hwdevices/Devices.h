// The pieces of hardware that a model refers to by identity alone.
#pragma once

#include <kiv/log/LoggedEntity.h>

namespace Hardware {

/// A device on an SMBus.
class SmbusDevice : public Kiv::LoggedEntity {
 public:
  explicit SmbusDevice(Kiv::Name name);
  ~SmbusDevice() override;

  static Kiv::KivType* _fwkType();
  Kiv::KivType const* fwkType() const override { return _fwkType(); }

  class KivNboAttrLogSa;
  static Kiv::NboAttrLog::LogSchema const& _logSchema();
  Kiv::NboAttrLog::LogSchema const& kivLogSchema() const override { return _logSchema(); }
};

/// An access descriptor that has nothing but a name.
class OmekDesc : public Kiv::LoggedEntity {
 public:
  explicit OmekDesc(Kiv::Name name);
  ~OmekDesc() override;

  static Kiv::KivType* _fwkType();
  Kiv::KivType const* fwkType() const override { return _fwkType(); }

  class KivNboAttrLogSa;
  static Kiv::NboAttrLog::LogSchema const& _logSchema();
  Kiv::NboAttrLog::LogSchema const& kivLogSchema() const override { return _logSchema(); }
};

}  // namespace Hardware

namespace Fru {

/// A general-purpose output pin.
class Gpo : public Kiv::LoggedEntity {
 public:
  explicit Gpo(Kiv::Name name);
  ~Gpo() override;

  static Kiv::KivType* _fwkType();
  Kiv::KivType const* fwkType() const override { return _fwkType(); }

  class KivNboAttrLogSa;
  static Kiv::NboAttrLog::LogSchema const& _logSchema();
  Kiv::NboAttrLog::LogSchema const& kivLogSchema() const override { return _logSchema(); }
};

}  // namespace Fru
