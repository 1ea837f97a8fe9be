/*
 * Defines the numeric ids that tell class families apart, each with its own distinct value. They
 * are plain numbers to be compared for equality, not bit flags.
 */
#pragma once
// Super class ids: the family a class belongs to.
#include "host/ClassID.h"

constexpr SClass_ID GEN_DERIVOB_CLASS_ID = 0x0002;
constexpr SClass_ID BASENODE_CLASS_ID = 0x0001;
constexpr SClass_ID GEOMOBJECT_CLASS_ID = 0x0010;
constexpr SClass_ID CAMERA_CLASS_ID = 0x0020;
// Testing bits would mix families up: 0x0030 contains all the bits of 0x0010 and 0x0020, yet a
// light is neither a geometry object nor a camera.
constexpr SClass_ID LIGHT_CLASS_ID = 0x0030;
constexpr SClass_ID SHAPE_CLASS_ID = 0x0040;
constexpr SClass_ID HELPER_CLASS_ID = 0x0050;
constexpr SClass_ID SYSTEM_CLASS_ID = 0x0060;
constexpr SClass_ID REF_MAKER_CLASS_ID = 0x0100;
constexpr SClass_ID REF_TARGET_CLASS_ID = 0x0101;
constexpr SClass_ID OSM_CLASS_ID = 0x0810;
constexpr SClass_ID WSM_CLASS_ID = 0x0820;
constexpr SClass_ID WSM_OBJECT_CLASS_ID = 0x0830;
// The two parameter block kinds have separate ids, so a test for 0x0080 doesn't match 0x0082.
constexpr SClass_ID PARAMETER_BLOCK_CLASS_ID = 0x0080;
constexpr SClass_ID PARAMETER_BLOCK2_CLASS_ID = 0x0082;
constexpr SClass_ID MATERIAL_CLASS_ID = 0x0C00;
constexpr SClass_ID TEXMAP_CLASS_ID = 0x0C10;
constexpr SClass_ID RENDERER_CLASS_ID = 0x0F00;
constexpr SClass_ID UTILITY_CLASS_ID = 0x1020;
// The controller ids have gaps, for example between 0x9005 and 0x9008, so don't loop over them as
// a continuous range.
constexpr SClass_ID CTRL_SHORT_CLASS_ID = 0x9001;
constexpr SClass_ID CTRL_INTEGER_CLASS_ID = 0x9002;
constexpr SClass_ID CTRL_FLOAT_CLASS_ID = 0x9003;
constexpr SClass_ID CTRL_POINT2_CLASS_ID = 0x9004;
constexpr SClass_ID CTRL_POINT3_CLASS_ID = 0x9005;
constexpr SClass_ID CTRL_MATRIX3_CLASS_ID = 0x9008;
constexpr SClass_ID CTRL_POSITION_CLASS_ID = 0x900B;
constexpr SClass_ID CTRL_ROTATION_CLASS_ID = 0x900C;
constexpr SClass_ID CTRL_SCALE_CLASS_ID = 0x900D;
