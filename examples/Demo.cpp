// A cell, a port, and a reactor that follows the port's transmitter.
#include <morlex/Morlex.h>

#include <iostream>

using namespace Hardware::Morlex;

namespace {

struct Driver : SfpPlusControllerConfig::Notifiee {
  void onTxDisable() override {
    std::cout << "  driver: the transmitter of " << notifier()->name() << " goes "
              << (notifier()->txDisable() ? "off" : "on") << '\n';
  }
};

}  // namespace

int main() {
  auto cell = cellConfigFactory("cell1");
  auto port = cell->sfpPlusControllerConfigIs("port7");
  std::cout << "host: created " << port->fullName() << '\n';

  auto driver = Kiv::make<Driver>();
  driver->isRegisteredNotifieeIs(true);
  driver->notifierIs(port);

  std::cout << "host: disables the transmitter\n";
  port->txDisableIs(U1(1));
  std::cout << "host: disables it again, which is no change\n";
  port->txDisableIs(U1(1));
  std::cout << "host: enables it\n";
  port->txDisableIs(U1(0));
}
