#pragma once
// A block of animatable parameters, held by its owner as a reference and saved, loaded and
// cloned through it. The parameter access itself comes with the parameter block support.
#include "host/Reference.h"
#include "host/SuperClassID.h"

class IParamBlock2 : public ReferenceTarget {
 public:
  SClass_ID SuperClassID() override { return PARAMETER_BLOCK2_CLASS_ID; }
};
