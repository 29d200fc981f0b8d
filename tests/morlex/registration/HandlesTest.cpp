#include <gtest/gtest.h>
#include <kiv/introspection/KivType.h>
#include <morlex/model/AllAttr.h>

namespace Hardware::Morlex {
namespace {

using Flags = Kiv::KivAttr::AttrFlags;

TEST(StartUp, LeavesEachHandleOnItsOwnAttribute) {
  Model::Entities::forEach([]<class T>(std::type_identity<T>) {
    int handles = 0;
    T::Attr::Published::forEach([&]<class A>(A) {
      ASSERT_TRUE(*A::handle) << A::name;
      EXPECT_EQ(*A::handle, T::_fwkType()->attribute(A::id)) << A::name;
      ++handles;
    });
    // And no visible attribute of the model's is left without one. The back-pointer is hidden.
    int registered = 0;
    for (auto const& a : T::_fwkType()->attributeQ()) {
      registered += a->attrFlags().has(Flags::ofModel) && a->attrFlags().has(Flags::visible);
    }
    EXPECT_EQ(handles, registered) << T::Attr::shortName;
  });
}

}  // namespace
}  // namespace Hardware::Morlex
