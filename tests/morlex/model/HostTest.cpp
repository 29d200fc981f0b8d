/*
 * Checks that a reactor of a port, once registered and pointed at it, hears a change of one
 * attribute, and that a port made in a cell carries the cell's name in its full name.
 */
#include <gtest/gtest.h>
#include <morlex/Morlex.h>

namespace Hardware::Morlex {
namespace {

TEST(Host, ReactorHearsOfAChange) {
  struct Watcher : SfpPlusControllerConfig::Notifiee {
    void onTxDisable() override { seen = notifier()->txDisable(); }
    U1 seen;
  };

  auto cell = cellConfigFactory("cell1");
  auto port = cell->sfpPlusControllerConfigIs("port7");
  auto watcher = Kiv::make<Watcher>();
  watcher->isRegisteredNotifieeIs(true);
  watcher->notifierIs(port);
  port->txDisableIs(U1(1));

  EXPECT_EQ(watcher->seen, U1(1));
  EXPECT_EQ(port->fullName(), "cell1/sfpPlusControllerConfig/port7");
}

}  // namespace
}  // namespace Hardware::Morlex
