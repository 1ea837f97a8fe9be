/*
 * Gives the root class an empty name and deletion by plain delete.
 */
#include "host/Animatable.h"

void Animatable::GetClassName(MSTR& name, bool) const {
  name = L"";
}

void Animatable::DeleteThis() {
  delete this;
}
