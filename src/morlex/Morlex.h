// The transceiver-controller model: the one header that a client includes.
//
// Every entity type T has the same shape. For an attribute `x`:
//
//   x(), x(key)     reads it, and counts in `accessCount`
//   xIs(...)        sets it, or finds or creates the member; a change counts in `mutationCount`
//                   and calls `onX()` or `onX(key)` on each `T::Notifiee` attached to the entity
//   xInc(delta)     adds to a number, wrapping, and returns the sum; counts as a read
//
// and for a collection:
//
//   xColl()         the whole collection, for a range-for or an iterator
//   xDel(...)       removes a member, tells the reactors, and returns what it held
//   xDelAll()       does that for each member in turn
//   xNotify(key)    calls the hook without a change
//   newX(...)       inserts a member without counting or telling anyone, mirrors included; use xIs
//
// Hooks run inside the mutator, after the change. One thread at a time may work on an entity graph.
#pragma once

#include <kiv/reflection/Reflection.h>
#include <morlex/model/Entities.h>
#include <morlex/registration/Factories.h>
