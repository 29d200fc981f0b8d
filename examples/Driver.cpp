// A transceiver driver. It mirrors a cell's configuration over the socket on its standard input,
// works the (imaginary) hardware, and publishes the status back. It keeps no state of its own, so
// it can be killed and started again at any time.
#include <morlex/Morlex.h>
#include <unistd.h>

#include <iostream>
#include <map>

#include "PollLoop.h"

using namespace Hardware::Morlex;

namespace {

class PortDriver : public SfpPlusControllerConfig::Notifiee {
 public:
  explicit PortDriver(Kiv::Ptr<SfpPlusControllerStatus> status) : status_(std::move(status)) {
    std::cout << "  driver: finds a module in " << status_->name() << std::endl;
    status_->modAbsIs(0);
  }

  void onTxDisable() override {
    U1 const disabled = notifier()->txDisable();
    std::cout << "  driver: turns the transmitter of " << name() << (disabled ? " off" : " on")
              << std::endl;
    status_->txDisableIs(disabled);
  }

 private:
  Kiv::Ptr<SfpPlusControllerStatus> status_;
};

class CellDriver : public CellConfig::Notifiee {
 public:
  explicit CellDriver(Kiv::Ptr<CellStatus> status) : status_(std::move(status)) {}

  using Notifiee::onSfpPlusControllerConfig;
  void onSfpPlusControllerConfig(Kiv::Name port) override {
    if (auto const config = notifier()->sfpPlusControllerConfig(port)) {
      auto& driver = ports_[port] = Kiv::make<PortDriver>(status_->sfpPlusControllerStatusIs(port));
      driver->isRegisteredNotifieeIs(true);
      driver->notifierIs(config);
    } else {
      ports_.erase(port);
      status_->sfpPlusControllerStatusDel(port);
    }
    status_->sfpPresentIs(!ports_.empty());
  }

 private:
  Kiv::Ptr<CellStatus> status_;
  std::map<Kiv::Name, Kiv::Ptr<PortDriver>> ports_;
};

}  // namespace

int main() try {
  auto const config = cellConfigFactory("config");
  auto const status = cellStatusFactory("status");
  auto const driver = Kiv::make<CellDriver>(status);
  driver->isRegisteredNotifieeIs(true);
  driver->notifierIs(config);

  Kiv::NboAttrLog::Link link(STDIN_FILENO);
  link.mirror("config", config);
  // The status then follows from the whole configuration, and the host knows when it has it all.
  serve(link, [&] { return link.isComplete("config"); });
  link.publish("status", status);
  serve(link, [] { return false; });
} catch (std::exception const& failure) {
  std::cerr << "driver: " << failure.what() << '\n';
  return 1;
}
