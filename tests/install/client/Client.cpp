// A host that sees only the installed package. It exits with zero if all went well.
#include <morlex/Morlex.h>

using namespace Hardware::Morlex;

struct Watcher : SfpPlusControllerConfig::Notifiee {
  void onTxDisable() override { sawDisabled = notifier()->txDisable() == U1(1); }
  bool sawDisabled = false;
};

int main() {
  auto cell = cellConfigFactory("cell1");
  auto port = cell->sfpPlusControllerConfigIs("port7");

  auto watcher = Kiv::make<Watcher>();
  watcher->isRegisteredNotifieeIs(true);
  watcher->notifierIs(port);
  port->txDisableIs(U1(1));
  return watcher->sawDisabled ? 0 : 1;
}
