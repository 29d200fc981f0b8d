#include <gtest/gtest.h>
#include <kiv/introspection/KivType.h>
#include <morlex/model/AllAttr.h>

namespace Hardware::Morlex {
namespace {

template <class... T>
int countHandles() {
  int count = 0;
  auto const check = [&]<class A>(A) {
    ASSERT_TRUE(*A::handle) << A::name;
    EXPECT_EQ(*A::handle, A::Owner::_fwkType()->attribute(A::id)) << A::name;
    ++count;
  };
  (T::Attr::Published::forEach(check), ...);
  return count;
}

TEST(StartUp, LeavesEachHandleOnItsOwnAttribute) {
  EXPECT_EQ((countHandles<SfpPlusControllerConfig, SfpPlusControllerStatus,
                          QsfpPlusControllerConfig, QsfpPlusControllerStatus, MboControllerConfig,
                          MboControllerStatus, Cfp2ControllerConfig, Cfp2ControllerStatus,
                          PymGroupControllerConfig, PymControllerStatus, PymGroupControllerStatus,
                          CellConfig, CellStatus, AllConfigDir, AllStatusDir>()),
            98);
}

}  // namespace
}  // namespace Hardware::Morlex
