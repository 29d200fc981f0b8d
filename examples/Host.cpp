// A host daemon. It publishes a cell's configuration to a driver in another process, and mirrors
// the status that the driver publishes. Usage: host PATH-OF-DRIVER
#include <morlex/Morlex.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <iostream>
#include <optional>

#include "PollLoop.h"
#include "Tree.h"

using namespace Hardware::Morlex;

namespace {

/// A running driver and the link to it. The driver is killed with the object.
class DriverProcess {
 public:
  DriverProcess(char const* program, Kiv::Ptr<CellConfig> const& config,
                Kiv::Ptr<CellStatus> const& status) {
    std::array<int, 2> sockets{};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets.data()) != 0 ||
        (pid_ = ::fork()) < 0) {
      throw std::runtime_error("cannot start the driver");
    }
    if (pid_ == 0) {
      ::dup2(sockets[1], STDIN_FILENO);
      ::execl(program, program, nullptr);
      ::_exit(1);
    }
    ::close(sockets[1]);

    link_.emplace(sockets[0]);
    link_->publish("config", config);
    link_->mirror("status", status);
  }
  DriverProcess(DriverProcess const&) = delete;
  DriverProcess& operator=(DriverProcess const&) = delete;

  ~DriverProcess() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

  template <class Condition>
  void await(Condition const& done) {
    if (!serve(*link_, done)) throw std::runtime_error(link_->error());
  }

  /// Until the driver's whole status has arrived.
  void awaitStatus() {
    await([&] { return link_->isComplete("status"); });
  }

 private:
  pid_t pid_ = 0;
  std::optional<Kiv::NboAttrLog::Link> link_;
};

void say(char const* line) { std::cout << "host: " << line << std::endl; }

void run(char const* driverProgram) {
  auto const config = cellConfigFactory("config");
  auto const status = cellStatusFactory("status");
  auto const reports = [&](char const* port, U1 txDisable) {
    auto const reported = status->sfpPlusControllerStatus(port);
    return reported && !reported->modAbs() && reported->txDisable() == txDisable &&
           status->sfpPresent();
  };

  say("configures port7 and starts the driver");
  auto const port7 = config->sfpPlusControllerConfigIs("port7");
  std::optional<DriverProcess> driver(std::in_place, driverProgram, config, status);
  driver->awaitStatus();
  if (!reports("port7", 0)) throw std::runtime_error("the driver has not found port7's module");

  say("sees a module inserted in port7, and disables its transmitter");
  port7->txDisableIs(1);
  driver->await([&] { return reports("port7", 1); });

  say("sees the transmitter off; kills the driver, adds port8, and starts a new driver");
  driver.reset();
  config->sfpPlusControllerConfigIs("port8");
  driver.emplace(driverProgram, config, status);
  driver->awaitStatus();
  if (!reports("port7", 1) || !reports("port8", 0)) {
    throw std::runtime_error("the new driver's status is not that of the configuration");
  }

  say("sees that the new driver has caught up. The mirrored status, by reflection alone:");
  printTree(*status);
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc != 2) throw std::runtime_error("usage: host PATH-OF-DRIVER");
  run(argv[1]);
} catch (std::exception const& failure) {
  std::cerr << "host: " << failure.what() << '\n';
  return 1;
}
