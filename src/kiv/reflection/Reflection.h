// The one header that a generic client includes. It needs no header of any model:
//
//     auto const* type = Kiv::KivType::typeNode("Some::Model::Thing");
//     auto thing =
//     type->genericIf(Kiv::wrap(Kiv::GenericIf::List{Kiv::wrap(Kiv::Name("a"))}).get(), false);
//     using Op = Kiv::GenericIf::AttributeOp;
//     thing->attributeOp({thing->attributeId("size"), Op::opWrite}, nullptr, Kiv::wrap(7U));
#pragma once

#include <kiv/introspection/IntrospectionReactor.h>
#include <kiv/object/Dir.h>
#include <kiv/reflection/GenericIfEntity.h>
#include <kiv/reflection/List.h>
#include <kiv/reflection/Parse.h>
#include <kiv/reflection/ValueConversions.h>
