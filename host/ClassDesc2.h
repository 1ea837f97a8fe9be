#pragma once
// Class descriptors of classes whose parameters live in parameter blocks described by the
// descriptor (the descriptions and automatic blocks come with the parameter block support).
#include "host/ClassDesc.h"

class ClassDesc2 : public ClassDesc {};
