// The pieces of hardware that a model refers to by identity alone.
#pragma once

#include <kiv/object/ObservedEntity.h>

namespace Hardware {

/// A device on an SMBus.
class SmbusDevice : public Kiv::ObservedEntity {
 public:
  explicit SmbusDevice(Kiv::Name name);
  ~SmbusDevice() override;

  static Kiv::KivType* _fwkType();
  Kiv::KivType const* fwkType() const override { return _fwkType(); }
};

/// Describes the access to a module that is not reached over an SMBus.
class OmekDesc : public Kiv::ObservedEntity {
 public:
  explicit OmekDesc(Kiv::Name name);
  ~OmekDesc() override;

  static Kiv::KivType* _fwkType();
  Kiv::KivType const* fwkType() const override { return _fwkType(); }
};

}  // namespace Hardware

namespace Fru {

/// A general-purpose output pin.
class Gpo : public Kiv::ObservedEntity {
 public:
  explicit Gpo(Kiv::Name name);
  ~Gpo() override;

  static Kiv::KivType* _fwkType();
  Kiv::KivType const* fwkType() const override { return _fwkType(); }
};

}  // namespace Fru
