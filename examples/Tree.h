#pragma once

#include <kiv/object/Entity.h>

/// Prints an entity of any type, with all that its collections hold.
void printTree(Kiv::Entity& root);
